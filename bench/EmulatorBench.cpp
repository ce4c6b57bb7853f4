// The emulator link against the virtual emulator: a download of an 8 KiB
// program (write, read-back, options written and verified) and a full RAM
// read, in exchanges per second; and one exchange through the protocol
// layer against the same exchange straight through the transport, whose
// difference is what the protocol layer adds.
#include "emulator/IceLink.h"
#include "emulator/VirtualTransport.h"
#include "sim/VirtualEmulator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using namespace lumo;

struct Rig {
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    emulator::IceLink ice{transport};

    explicit Rig(std::int32_t romSize, std::int32_t ramSize)
    {
        transport.plug(device);
        ice.connect();
        ChipRecord chip;
        chip.Name = "bench";
        chip.Class = 55;
        chip.SubClass = 1;
        chip.RomSize = romSize;
        chip.RamSize = ramSize;
        chip.OptionSize = 8;
        ice.setChip(chip);
    }
};

void BM_Download8KiB(benchmark::State& state)
{
    Rig rig(4096, 256);
    std::vector<std::uint8_t> program(8192);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<std::uint8_t>(i * 31);
    const std::vector<std::uint8_t> options(16, 0x5A);
    const std::size_t before = rig.device.requestsAnswered();
    std::size_t downloads = 0;
    for (auto _ : state) {
        if (!rig.ice.download(program, options))
            state.SkipWithError("download failed");
        ++downloads;
    }
    const double exchanges = static_cast<double>(rig.device.requestsAnswered() - before) / static_cast<double>(downloads);
    state.counters["exchanges"] = exchanges;
    state.counters["exchanges_per_second"] = benchmark::Counter(exchanges, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadRam(benchmark::State& state)
{
    Rig rig(1024, 1000);
    for (auto _ : state) {
        if (!rig.ice.readRam())
            state.SkipWithError("RAM read failed");
    }
    state.counters["exchanges_per_second"] = benchmark::Counter(32, benchmark::Counter::kIsIterationInvariantRate);
}

// queryStatus through IceLink: framing, CRC, send, receive with its scan,
// acknowledgement tests.
void BM_ProtocolExchange(benchmark::State& state)
{
    Rig rig(1024, 128);
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.ice.queryStatus());
}

// The same bytes straight through the transport: a sealed request written,
// the 10-byte answer read.
void BM_TransportExchange(benchmark::State& state)
{
    Rig rig(1024, 128);
    std::array<std::uint8_t, 10> request{0x41, 0, emulator::command::queryStatus, 0, 0, 0, 0, 0xE0, 0, 0};
    emulator::sealPacket(request);
    std::array<std::uint8_t, 10> response{};
    for (auto _ : state) {
        rig.transport.write(emulator::outPipe, request, 500);
        benchmark::DoNotOptimize(rig.transport.read(emulator::inPipe, response, 2000));
    }
}

} // namespace

BENCHMARK(BM_Download8KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRam)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProtocolExchange);
BENCHMARK(BM_TransportExchange);
