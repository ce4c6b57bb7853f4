// Arbitrary bytes as the emulator's answer: the first byte picks the
// operation whose answer they are, the rest arrive on the IN pipe, in
// pieces as large as the host asks for. The link must end every operation
// without reading past a buffer or hanging.
#include "emulator/IceLink.h"
#include "emulator/VirtualTransport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Serves the fuzzer's bytes to whatever the host reads.
class FuzzDevice : public lumo::emulator::DeviceEndpoint {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;

    bool hostWrites(std::span<const std::uint8_t>) override { return true; }
    int hostReads(std::span<std::uint8_t> out, int) override
    {
        const std::size_t count = std::min(out.size(), bytes.size() - position);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
        position += count;
        return static_cast<int>(count);
    }
    void pipeReset(std::uint8_t) override {}
    bool attached() const override { return true; }
    bool takeRestart() override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    FuzzDevice device;
    device.bytes.assign(data + 1, data + size);
    lumo::emulator::VirtualTransport transport;
    transport.plug(device);
    lumo::emulator::IceLink ice(transport);
    ice.connect();
    device.position = 0;
    lumo::ChipRecord chip;
    chip.Class = (data[0] & 0x80) != 0 ? 55 : 52;
    chip.SubClass = 1;
    chip.RomSize = 64;
    chip.RamSize = 100;
    chip.OptionSize = 4;
    ice.setChip(chip);
    switch (data[0] % 8) {
    case 0: ice.stepInstruction(); break;
    case 1: ice.readRam(); break;
    case 2: ice.queryVersion(); break;
    case 3: ice.readOptions(); break;
    case 4: ice.queryStepStop(false); break;
    case 5: ice.stepToPc(); break;
    case 6: ice.readProgram(); break;
    default: ice.queryRunStop(); break;
    }
    return 0;
}
