// Decoding and disassembling a full 8K-word image per core: the work of the
// simulators' decoder and of `lumo disasm`. The image holds every form of
// the core's table with varied operands, repeated to 8192 words.
//
// Counter: words_per_second.
#include "isa/Disassembler.h"
#include "isa/InstructionSet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t imageWords = 8192;

// Goes through the whole table again and again, encoding each form with fresh operands, until the
// image is full. The set needs at least one form, or the loop would never end.
std::vector<std::uint16_t> imageOf(const lumo::isa::InstructionSet& set)
{
    std::vector<std::uint16_t> words;
    // The fixed seed gives the same image for a given set on every run, so timings can be
    // compared.
    std::uint32_t pattern = 0x9E3779B9u;
    while (words.size() < imageWords) {
        for (const lumo::isa::Operation& operation : set.operations()) {
            for (const lumo::isa::Form& form : operation.forms) {
                // A linear congruential step; the unsigned product wraps modulo 2^32.
                pattern = pattern * 1664525u + 1013904223u;
                // The masks keep each operand within its field. With a pattern of 0x1234 and two
                // 8-bit masks, the operands are 0x34 and 0x12.
                const std::int32_t operands[2] = {static_cast<std::int32_t>(pattern & form.operands[0].valueMask()),
                                                  static_cast<std::int32_t>((pattern >> 8) & form.operands[1].valueMask())};
                const std::uint32_t code = lumo::isa::encode(form, operands);
                // The high half goes first: a two-word code 0x12345678 is stored as 0x1234, then
                // 0x5678.
                if (form.words == 2)
                    words.push_back(static_cast<std::uint16_t>(code >> 16));
                words.push_back(static_cast<std::uint16_t>(code));
            }
        }
    }
    // The size is tested only between passes over the table, so the last pass can overshoot. The
    // cut may leave just the first half of a two-word form at the end.
    words.resize(imageWords);
    return words;
}

void BM_Decode(benchmark::State& state)
{
    // The benchmark's argument is an index into the list of sets.
    const lumo::isa::InstructionSet& set = *lumo::isa::allInstructionSets()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::to_string(set.coreClass()) + " " + std::string(set.variant()));
    const std::vector<std::uint16_t> image = imageOf(set);
    for (auto _ : state) {
        std::size_t address = 0;
        std::size_t decodedWords = 0;
        while (address < image.size()) {
            // The decoder gets all the remaining words, so it can read the second half of a
            // two-word form. Where nothing decodes, the address still moves on by one word, which
            // keeps the loop finite.
            const auto decoded = set.decode(std::span(image).subspan(address));
            const std::size_t words = decoded ? decoded->words : 1;
            decodedWords += decoded ? words : 0;
            address += words;
        }
        // Using the sum keeps the compiler from dropping the decoding as dead code.
        benchmark::DoNotOptimize(decodedWords);
    }
    // The library multiplies the value by the iterations and divides by the time: 8192 words in
    // 100 microseconds give about 82 million a second. Words that did not decode count too.
    state.counters["words_per_second"] =
        benchmark::Counter(static_cast<double>(image.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Each pass builds the full listing and discards it, so the cost of creating and freeing the
// result is part of the time.
void BM_Disassemble(benchmark::State& state)
{
    const lumo::isa::InstructionSet& set = *lumo::isa::allInstructionSets()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::to_string(set.coreClass()) + " " + std::string(set.variant()));
    const std::vector<std::uint16_t> image = imageOf(set);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumo::isa::disassemble(set, image, false));
    state.counters["words_per_second"] =
        benchmark::Counter(static_cast<double>(image.size()), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Both ends of the range are included, so eight sets are measured and the list must hold at least
// that many.
BENCHMARK(BM_Decode)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Disassemble)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);
