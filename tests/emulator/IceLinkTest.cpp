// The command protocol: CRC, the frames of the commands, the
// re-synchronisation of a shifted response stream and the negative
// acknowledgements, against captured answers.
#include "emulator/LinkHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace lumo {
namespace {

using emulator::IceLink;
using test::ackOf;
using test::sealed;
using Bytes = std::vector<std::uint8_t>;

TEST(PacketCrc, CheckValues)
{
    const std::string digits = "123456789";
    // 0x31C3 is the well-known check value of CRC-16/XMODEM (polynomial 0x1021, start value 0) for
    // these nine digits. The start value 0 is also why no bytes at all give 0.
    EXPECT_EQ(emulator::crc16({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}), 0x31C3);
    EXPECT_EQ(emulator::crc16({}), 0);
    // The last two bytes are room for the CRC: sealPacket fills them in place and does not
    // lengthen the packet.
    Bytes packet{0x41, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0xE0, 0, 0};
    emulator::sealPacket(packet);
    EXPECT_TRUE(emulator::packetCrcMatches(packet));
    // A single changed bit in a parameter byte must be noticed.
    packet[3] ^= 1;
    EXPECT_FALSE(emulator::packetCrcMatches(packet));
}

// Frames as they cross the cable, CRC included, written out byte for
// byte: the CRC's place and byte order are pinned here, not computed by the
// code under test.
TEST(PacketCrc, LiteralFrames)
{
    const Bytes frames[] = {
        // The version query and its answer "0.1.5.0-230315".
        {0x41, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x32, 0x5D},
        {0x41, 0x00, 0xFE, 0x0E, 0x30, 0x2E, 0x31, 0x2E, 0x35, 0x2E, 0x30, 0x2D, 0x32, 0x33, 0x30, 0x33, 0x31, 0x35,
         0xE1, 0x4F, 0x06},
        // The start of a 5000-byte firmware update and its acknowledgement.
        {0x41, 0x00, 0xC0, 0x4C, 0x55, 0x4D, 0x4F, 0x2D, 0x55, 0x50, 0x44, 0x00, 0x13, 0x88, 0xE0, 0x19, 0x26},
        {0x41, 0x00, 0xC0, 0xA1, 0x00, 0x00, 0x00, 0xE1, 0x09, 0x62},
        // A firmware chunk's acknowledgement.
        {0x41, 0x00, 0xC1, 0xA1, 0x00, 0x00, 0x00, 0x00, 0xE1, 0x09, 0x33},
    };
    for (const Bytes& frame : frames) {
        // Takes the literal CRC out and lets sealPacket put it back. The CRC covers all bytes
        // before it, end mark included, and is sent low byte first: the version query has CRC
        // 0x5D32 and so ends in 32 5D.
        Bytes unsealed = frame;
        unsealed[unsealed.size() - 2] = 0;
        unsealed[unsealed.size() - 1] = 0;
        emulator::sealPacket(unsealed);
        EXPECT_EQ(unsealed, frame);
        EXPECT_TRUE(emulator::packetCrcMatches(frame));
        // A check that accepted either byte order would pass everything above, so the exchanged
        // bytes must be refused.
        Bytes swapped = frame;
        std::swap(swapped[swapped.size() - 2], swapped[swapped.size() - 1]);
        EXPECT_FALSE(emulator::packetCrcMatches(swapped));
    }
}

TEST(EmulatorIdentity, McuTypeCodesAndPcPlaces)
{
    // The code writes class and sub-class as decimal digits in hex places, two for each: 52 and 10
    // give 0x5210, 41 and 3 give 0x4103. decodeMcuType goes the other way.
    EXPECT_EQ(emulator::mcuTypeCode(52, 10), 0x5210);
    EXPECT_EQ(emulator::mcuTypeCode(41, 3), 0x4103);
    EXPECT_EQ(emulator::decodeMcuType(0x5210).chipClass, 52);
    EXPECT_EQ(emulator::decodeMcuType(0x5210).subClass, 10);
    EXPECT_EQ(emulator::decodeMcuType(0x4103).subClass, 3);
    // Where the answers' PC bytes go in the RAM image.
    const struct {
        std::int32_t chipClass, subClass;
        // Indexes of the high and the low PC byte; -1 means that the class has no place for them.
        // The place depends on the sub-class too: in class 52 the high byte is at 5 for
        // sub-classes 7, 9 and 10, at 9 for 8 and at 0x4A for 1.
        int high, low;
    } places[] = {{55, 1, 0x101, 0x102}, {52, 7, 5, 2}, {52, 10, 5, 2}, {52, 8, 9, 2},
                  {52, 1, 0x4A, 2},      {52, 9, 5, 2}, {41, 1, -1, -1}, {53, 1, 90, 2},
                  {53, 2, 88, 2}};
    for (const auto& c : places) {
        // Each pair in the table must have a profile, as the result is dereferenced directly.
        const emulator::PcPlaces found = emulator::chipProfile(c.chipClass, c.subClass)->answerPc;
        EXPECT_EQ(found.high, c.high) << c.chipClass << "." << c.subClass;
        EXPECT_EQ(found.low, c.low) << c.chipClass << "." << c.subClass;
    }
}

TEST(EmulatorIdentity, ErrorAcknowledgementTexts)
{
    // The texts are compared whole, so any change of wording has to be made here as well. Code 00
    // gets no explanation after the number, and a code without a text of its own, such as 42, ends
    // in "unknown code".
    const std::pair<std::uint8_t, const char*> texts[] = {
        {0x00, "USB communcation error, error ACK, code 00"},
        {0x01, "USB communcation error, error ACK, code 01, header error"},
        {0x02, "USB communcation error, error ACK, code 02, mcu type error"},
        {0x03, "USB communcation error, error ACK, code 03, command data too long"},
        {0x04, "USB communcation error, error ACK, code 04, option format error"},
        {0x05, "USB communcation error, error ACK, code 05, checksum format error"},
        {0x0F, "USB communcation error, error ACK, code 0F, crc error"},
        {0xFE, "USB communcation error, error ACK, code FE, data length overflow"},
        {0xFF, "USB communcation error, error ACK, code FF, undefined command code"},
        {0x42, "USB communcation error, error ACK, code 42, unknown code"},
    };
    for (const auto& [code, text] : texts)
        EXPECT_EQ(emulator::errorAcknowledgementText(code), text);
}

// The link over a device that plays captured answers.
struct ScriptedLink : ::testing::Test {
    // The order of the members matters: ice keeps using transport, so transport is built before it
    // and destroyed after it, and the device outlives both.
    test::ScriptedDevice device;
    emulator::VirtualTransport transport;
    IceLink ice{transport};

    // The device is plugged in before connect looks for it. The chip has 1024 program words, 100
    // bytes of RAM and 4 option words. Neither connect nor setChip leaves a request in the device,
    // which tests that count from the start rely on. If an ASSERT fails here, the test body does
    // not run.
    void SetUp() override
    {
        transport.plug(device);
        ASSERT_TRUE(ice.connect());
        ASSERT_TRUE(ice.setChip(test::linkChip(52, 10, 1024, 100, 4)));
    }
};

TEST_F(ScriptedLink, FramesOfTheSingleRequestCommands)
{
    // Each command is one request and one answer. The requests are 0x41, 0, the command, its
    // parameters and the end mark 0xE0; answers end in 0xE1. Mind the byte order: runToAddress
    // sends 0x1234 as 12 34, high byte first, but setHardwareBreakpoints sends 0x0110 as 10 01,
    // low byte first.
    const struct {
        const char* name;
        // Queries compare their value inside the lambda, so true means that the right byte of the
        // answer was returned, not just that the exchange worked. The run and step queries take
        // the last data byte, the status and board queries the first.
        std::function<bool(IceLink&)> call;
        Bytes answer;
        Bytes request; // without the CRC
    } cases[] = {
        {"setMcuType", [](IceLink& l) { return l.setMcuType(); }, ackOf(0x05), {0x41, 0, 0x05, 0x52, 0x10, 0, 0, 0xE0}},
        {"stepInstruction", [](IceLink& l) { return l.stepInstruction(); }, ackOf(0x10), {0x41, 0, 0x10, 0, 0, 0, 0, 0xE0}},
        {"loadData", [](IceLink& l) { return l.loadData(); }, ackOf(0x12), {0x41, 0, 0x12, 0, 0, 0, 0, 0xE0}},
        {"freeRun", [](IceLink& l) { return l.freeRun(); }, ackOf(0x13), {0x41, 0, 0x13, 0, 0, 0, 0, 0xE0}},
        {"halt", [](IceLink& l) { return l.halt(); }, ackOf(0x14), {0x41, 0, 0x14, 0, 0, 0, 0, 0xE0}},
        {"commitBreakpoints", [](IceLink& l) { return l.commitBreakpoints(); }, ackOf(0x15), {0x41, 0, 0x15, 0, 0, 0, 0, 0xE0}},
        {"run", [](IceLink& l) { return l.run(); }, ackOf(0x16), {0x41, 0, 0x16, 0, 0, 0, 0, 0xE0}},
        {"queryRunStop", [](IceLink& l) { return l.queryRunStop() == 0x55; }, ackOf(0x17, 0, 0, 0x55),
         {0x41, 0, 0x17, 0, 0, 0, 0, 0xE0}},
        {"runToAddress", [](IceLink& l) { return l.runToAddress(0x1234); }, ackOf(0x18), {0x41, 0, 0x18, 0x12, 0x34, 0, 0, 0xE0}},
        {"stepOver", [](IceLink& l) { return l.stepOver(); }, ackOf(0x19), {0x41, 0, 0x19, 0, 0, 0, 0, 0xE0}},
        {"queryStepStop", [](IceLink& l) { return l.queryStepStop(false) == 0x55; }, ackOf(0x20, 0, 0, 0x55),
         {0x41, 0, 0x20, 0, 0, 0, 0, 0xE0}},
        {"stepOut", [](IceLink& l) { return l.stepOut(); }, ackOf(0x21), {0x41, 0, 0x21, 0, 0, 0, 0, 0xE0}},
        {"configure", [](IceLink& l) { return l.configure(0xABCD); }, ackOf(0x22), {0x41, 0, 0x22, 0xAB, 0xCD, 0, 0, 0xE0}},
        {"queryStatus", [](IceLink& l) { return l.queryStatus() == 2; }, ackOf(0x23, 2), {0x41, 0, 0x23, 0, 0, 0, 0, 0xE0}},
        {"resetTarget", [](IceLink& l) { return l.resetTarget(); }, ackOf(0x24), {0x41, 0, 0x24, 0, 0, 0, 0, 0xE0}},
        {"setHardwareBreakpoints", [](IceLink& l) { return l.setHardwareBreakpoints(2, 0x0110, 0x0220); }, ackOf(0x25),
         {0x41, 0, 0x25, 0x02, 0x00, 0x10, 0x01, 0x20, 0x02, 0xE0}},
        {"stepToPc", [](IceLink& l) { return l.stepToPc(); }, ackOf(0x26, 0x01, 0x23), {0x41, 0, 0x26, 0, 0, 0, 0, 0xE0}},
        {"queryBoard", [](IceLink& l) { return l.queryBoard() == 7; }, ackOf(0xFC, 7), {0x41, 0, 0xFC, 0, 0, 0, 0, 0xE0}},
        {"writeOptions", [](IceLink& l) { return l.writeOptions(Bytes{1, 2, 3, 4, 5, 6, 7, 8}); }, ackOf(0x06),
         {0x41, 0, 0x06, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0xE0}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the count below also shows a command that sends more than
        // one request.
        device.requests.clear();
        device.answers = {c.answer};
        EXPECT_TRUE(c.call(ice)) << c.name;
        // Has to be an ASSERT, as the next line reads the first request.
        ASSERT_EQ(device.requests.size(), 1u) << c.name;
        EXPECT_EQ(device.requests[0], sealed(c.request)) << c.name;
    }
    // stepToPc's PC bytes land where sub-class 10 keeps them.
    EXPECT_EQ(ice.ramImage()[5], 0x01);
    EXPECT_EQ(ice.ramImage()[2], 0x23);
}

TEST_F(ScriptedLink, AcknowledgementsAreTestedAsEachCommandWants)
{
    // A full acknowledgement needs 0xA1 in byte 3 ...
    device.answers = {sealed({0x41, 0, 0x10, 0x00, 0, 0, 0, 0xE1})};
    // The frame is sound, with a matching CRC and the right command, and is still refused because
    // byte 3 is 0.
    EXPECT_FALSE(ice.stepInstruction());
    // ... a write acknowledgement only the echo and the end mark.
    device.answers = {sealed({0x41, 0, 0x06, 0x00, 0, 0, 0, 0xE1})};
    EXPECT_TRUE(ice.writeOptions(Bytes(8, 0)));
    // commitBreakpoints wants d4 = 0.
    device.answers = {ackOf(0x15, 1)};
    // This answer has its 0xA1; the 1 in the byte after it is the only reason for the refusal.
    EXPECT_FALSE(ice.commitBreakpoints());
}

TEST_F(ScriptedLink, MultiPacketFrames)
{
    Bytes program(2048);
    // The pattern repeats only after 256 bytes, so neighbouring packets differ and a packet taken
    // from a nearby wrong offset would show.
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<std::uint8_t>(i * 7);
    // 2048 bytes in packets of 32 make 64. Byte 3 of these answers is 0, which is enough for a
    // write acknowledgement.
    for (int packet = 0; packet < 64; ++packet)
        device.answers.push_back(sealed({0x41, 0, 0x01, 0, 0, 0, 0, 0xE1}));
    ASSERT_TRUE(ice.writeProgram(program));
    ASSERT_EQ(device.requests.size(), 64u);
    // The address counts words of two bytes, low byte first: the second packet starts at byte 32,
    // which is word 16. The length 32 follows in bytes.
    Bytes second{0x41, 0, 0x01, 16, 0, 32, 0};
    second.insert(second.end(), program.begin() + 32, program.begin() + 64);
    // Data packets end in 0 where the single requests have 0xE0.
    second.push_back(0);
    EXPECT_EQ(device.requests[1], sealed(second));

    // RAM of 100 bytes: 4 packets; a multiple of 32 takes one more.
    for (const auto& [ramSize, packets] : {std::pair{100, 4}, std::pair{128, 5}}) {
        // The number of packets is the size divided by 32, rounded down, plus one: 100 gives 3 + 1
        // = 4, and 128 gives 4 + 1 = 5.
        ASSERT_TRUE(ice.setChip(test::linkChip(52, 10, 1024, ramSize)));
        device.requests.clear();
        for (int packet = 0; packet < packets; ++packet) {
            Bytes answer{0x41, 0, 0x11, 0, 0, 0, 0};
            // Every data byte holds the number of its packet, counted from 1, so the image shows
            // which packet landed where.
            answer.insert(answer.end(), 32, static_cast<std::uint8_t>(packet + 1));
            answer.push_back(0xE1);
            device.answers.push_back(sealed(answer));
        }
        ASSERT_TRUE(ice.readRam()) << ramSize;
        ASSERT_EQ(device.requests.size(), static_cast<std::size_t>(packets));
        // RAM addresses count bytes, unlike those of the program: the last packet of 100 bytes
        // asks for address 96, that of 128 bytes for 128.
        EXPECT_EQ(device.requests.back(),
                  sealed({0x41, 0, 0x11, static_cast<std::uint8_t>(32 * (packets - 1)), 0, 32, 0, 0}));
        // For 128 bytes this reads index 128, so the image must have room for the extra packet
        // beyond the RAM itself.
        EXPECT_EQ(ice.ramImage()[32 * (packets - 1)], packets);
    }
}

TEST_F(ScriptedLink, FramesOfTheReadBacksAndTheFirmwareUpdate)
{
    ASSERT_TRUE(ice.setChip(test::linkChip(52, 10, 16, 100, 4)));
    // An answer of 42 bytes: 7 of header, 32 of data, a last byte and the CRC. The last byte is 0
    // here and not 0xE1, and the reads succeed all the same.
    const auto dataAnswer = [](std::uint8_t command) {
        Bytes answer{0x41, 0, command, 0, 0, 0, 0};
        answer.insert(answer.end(), 33, 0);
        return sealed(answer);
    };
    // Program of 32 bytes: one packet each way; its breakpoint image of 64
    // bytes: two.
    device.answers = {dataAnswer(0x02)};
    ASSERT_TRUE(ice.readProgram());
    EXPECT_EQ(device.requests.back(), sealed({0x41, 0, 0x02, 0, 0, 32, 0, 0}));
    // The answers are played in the order of the requests: two packets written, the same two read
    // back, then the commit. The entries are all zero because the data read back are zero too.
    device.answers = {ackOf(0x03), ackOf(0x03), dataAnswer(0x04), dataAnswer(0x04), ackOf(0x15)};
    std::vector<std::uint32_t> entries(16, 0);
    EXPECT_TRUE(ice.writeBreakpointImage(entries));
    // The program read before counts as well: 1 + 2 + 2 + 1.
    ASSERT_EQ(device.requests.size(), 6u);
    EXPECT_EQ(device.requests[2].size(), 42u);
    // The image takes four bytes for each entry, but addresses still count in twos: byte 32 is
    // again address 16.
    EXPECT_EQ(Bytes(device.requests[2].begin(), device.requests[2].begin() + 7), (Bytes{0x41, 0, 0x03, 16, 0, 32, 0}));
    EXPECT_EQ(device.requests[4], sealed({0x41, 0, 0x04, 16, 0, 32, 0, 0}));
    EXPECT_EQ(device.requests[5], sealed({0x41, 0, 0x15, 0, 0, 0, 0, 0xE0}));

    // Byte 3 is the number of option bytes, 8 for the chip's four words, and each word comes low
    // byte first.
    device.answers = {sealed({0x41, 0, 0x08, 8, 1, 0, 2, 0, 3, 0, 4, 0, 0xE1})};
    ASSERT_TRUE(ice.readOptions());
    EXPECT_EQ(device.requests.back(), sealed({0x41, 0, 0x08, 0, 0, 0, 0, 0xE0}));
    EXPECT_EQ(ice.optionWordsRead(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    // With no bytes in the answer the query fails, but its request was sent and can still be
    // compared.
    device.answers = {{}};
    EXPECT_FALSE(ice.queryVersion());
    EXPECT_EQ(device.requests.back(), sealed({0x41, 0, 0xFE, 0, 0, 0, 0, 0xE0}));

    // A firmware file of 40 bytes: one full chunk and one of 8.
    test::ScriptedDevice& d = device;
    device.requests.clear();
    const std::string path = ::testing::TempDir() + "/frames.QZE";
    {
        // The block closes the stream, so the whole file is on disk before loadFirmwareFile reads
        // it. Each byte equals its own offset, which lets readAnswer make its data from the offset
        // alone.
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 40; ++i)
            file.put(static_cast<char>(i));
    }
    ASSERT_TRUE(ice.loadFirmwareFile(path));
    // One byte longer than the other acknowledgements: 11 bytes with the CRC instead of 10.
    const Bytes chunkAck = sealed({0x41, 0, 0xC1, 0xA1, 0, 0, 0, 0, 0xE1});
    const auto readAnswer = [](std::size_t offset, std::size_t length) {
        Bytes answer{0x41, 0, 0xC2, static_cast<std::uint8_t>(offset), 0, 0, static_cast<std::uint8_t>(length), 0xA1};
        for (std::size_t i = 0; i < length; ++i)
            answer.push_back(static_cast<std::uint8_t>(offset + i));
        return sealed(answer);
    };
    // The update writes all chunks first, then reads them all back, and sends the completion last.
    // The data read back must be those of the file.
    d.answers = {ackOf(0xC0), chunkAck, chunkAck, readAnswer(0, 32), readAnswer(32, 8), ackOf(0xCF)};
    ASSERT_TRUE(ice.updateFirmware());
    ASSERT_EQ(d.requests.size(), 6u);
    Bytes begin{0x41, 0, 0xC0};
    begin.insert(begin.end(), std::begin(emulator::firmwareUnlock), std::end(emulator::firmwareUnlock));
    // The file's size goes in three bytes, high byte first, so 40 is 00 00 28. The chunk offsets
    // below are low byte first.
    begin.insert(begin.end(), {0x00, 0x00, 40, 0xE0});
    EXPECT_EQ(d.requests[0], sealed(begin));
    // The last chunk carries just the 8 bytes that remain, with the length saying so, and is not
    // filled up to 32.
    Bytes lastChunk{0x41, 0, 0xC1, 32, 0, 0, 8, 0};
    for (int i = 32; i < 40; ++i)
        lastChunk.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(d.requests[2], sealed(lastChunk));
    EXPECT_EQ(d.requests[4], sealed({0x41, 0, 0xC2, 32, 0, 0, 8, 0}));
    Bytes end{0x41, 0, 0xCF};
    end.insert(end.end(), std::begin(emulator::firmwareCompletion), std::end(emulator::firmwareCompletion));
    end.push_back(0xE0);
    EXPECT_EQ(d.requests[5], sealed(end));
}

// What receivePacket makes of the bytes that arrive for one expected
// response of 10 bytes (stepInstruction) or 42 bytes (readRam).
TEST_F(ScriptedLink, ResynchronisationAndNegativeAcknowledgements)
{
    const Bytes ack = ackOf(0x10);
    // A negative acknowledgement has 0xA5 in byte 1 and the error code in byte 3.
    const Bytes nak = sealed({0x41, 0xA5, 0x10, 0x0F, 0, 0, 0, 0xE1});
    Bytes badCrc = ack;
    badCrc.back() ^= 0xFF;
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char* name;
        Bytes arriving;
        bool succeeds;
        const char* message; // recorded negative acknowledgement, or none
        // The expected resets of the IN pipe follow one rule: there is one when no frame with a
        // right CRC was found, and none when a sound frame came, even if it refuses the command.
        int inResets;
        const char* failure; // what the failure says, or none
    } cases[] = {
        {"clean", ack, true, "", 0, ""},
        {"two stray bytes", join({{0x00, 0x13}, ack}), true, "", 0, ""},
        {"eight stray bytes, frame across the shift", join({Bytes(8, 0x5A), ack}), true, "", 0, ""},
        {"a stale frame's tail", join({{0x41, 0x00, 0x11, 0xE1}, ack}), true, "", 0, ""},
        {"negative acknowledgement", nak, false, "USB communcation error, error ACK, code 0F, crc error", 0,
         "step (10): error frame, code 0F"},
        {"negative acknowledgement after stray bytes", join({{0x07, 0x07, 0x07}, nak}), false,
         "USB communcation error, error ACK, code 0F, crc error", 0, "step (10): error frame, code 0F"},
        {"negative acknowledgement with a bad CRC", join({Bytes(nak.begin(), nak.end() - 1), {0x00}}), false, "", 1,
         "step (10): CRC error"},
        {"right header, wrong CRC", badCrc, false, "", 1, "step (10): CRC error"},
        {"nothing", {}, false, "", 1, "step (10): time-out"},
        {"frame cut short", Bytes(ack.begin(), ack.begin() + 6), false, "", 1, "step (10): short answer"},
        {"noise only", Bytes(40, 0x33), false, "", 1, "step (10): no answer among the bytes received"},
        {"an answer without the acknowledgement", sealed({0x41, 0x00, 0x10, 0x00, 0, 0, 0, 0xE1}), false, "", 0,
         "step (10): unexpected answer"},
    };
    // Among the cases, eight stray bytes leave just the first two bytes of the frame within the 10
    // expected, so the rest has to be fetched. The stale tail starts with 41 00 like a real frame,
    // but its command is 0x11, so the command must be compared too.
    for (const auto& c : cases) {
        ice.setChip(test::linkChip(52, 10));
        // Bytes left over from the case before, such as those of the 40 bytes of noise, must not
        // reach this one.
        device.pending.clear();
        device.inResets = 0;
        device.answers = {c.arriving};
        const bool result = ice.stepInstruction();
        EXPECT_EQ(result, c.succeeds) << c.name;
        // The message is compared only where a case expects one; for the others nothing is claimed
        // about it.
        if (*c.message != '\0') {
            EXPECT_EQ(ice.lastErrorMessage(), c.message) << c.name;
        }
        EXPECT_EQ(device.inResets, c.inResets) << c.name;
        // No failure is written as an empty text, so the successful cases need no branch of their
        // own.
        const std::optional<emulator::LinkFailure> failure = ice.lastFailure();
        EXPECT_EQ(failure ? emulator::describeFailure(*failure) : std::string(), c.failure) << c.name;
    }

    // A 10-byte negative acknowledgement where a 42-byte answer is expected.
    device.inResets = 0;
    // The link must recognise the short error frame instead of waiting for the full length and
    // reporting a short answer.
    device.answers = {sealed({0x41, 0xA5, 0x11, 0xFE, 0, 0, 0, 0xE1})};
    EXPECT_FALSE(ice.readRam());
    EXPECT_EQ(ice.lastErrorMessage(), "USB communcation error, error ACK, code FE, data length overflow");
    EXPECT_EQ(device.inResets, 0);
}

TEST_F(ScriptedLink, SendingRetriesThenResetsTheOutPipe)
{
    // The device takes nothing: three attempts, then a reset of the OUT pipe.
    device.refuseWrites = true;
    EXPECT_FALSE(ice.stepInstruction());
    // The device records an attempt even when it refuses it, so the list counts the tries.
    EXPECT_EQ(device.requests.size(), 3u);
    EXPECT_EQ(device.outResets, 1);
    ASSERT_TRUE(ice.lastFailure().has_value());
    EXPECT_EQ(ice.lastFailure()->fault, emulator::LinkFault::writeTimeOut);
}

// The trace tells each request and answer, retry, reset and
// re-synchronisation, and what failed.
TEST_F(ScriptedLink, TheTraceTellsWhatHappened)
{
    std::vector<std::string> lines;
    // Each line is copied, as a string_view need not stay valid after the call. The lambda refers
    // to a local variable while ice belongs to the fixture and lives longer, so the trace has to
    // be switched off before the test ends.
    ice.setTrace([&lines](std::string_view line) { lines.emplace_back(line); });
    Bytes shifted{0x00, 0x13};
    const Bytes ack = ackOf(0x10);
    shifted.insert(shifted.end(), ack.begin(), ack.end());
    // One answer for each of the next two calls: the first comes behind two stray bytes, the
    // second is empty and leads to the time-out.
    device.answers = {shifted, {}};
    ASSERT_TRUE(ice.stepInstruction());
    EXPECT_FALSE(ice.stepInstruction());
    device.refuseWrites = true;
    EXPECT_FALSE(ice.halt());
    // A request is listed once, however often its write is tried, and an answer without the bytes
    // that were skipped. The CRC stands in the order of the cable: 0x56A9 appears as A9 56.
    const std::vector<std::string> expected{
        "> 41 00 10 00 00 00 00 E0 A9 56",
        "re-synchronised: 2 bytes skipped",
        "< 41 00 10 A1 00 00 00 E1 BD C6",
        "> 41 00 10 00 00 00 00 E0 A9 56",
        "IN pipe reset",
        "failed: step (10): time-out",
        "> 41 00 14 00 00 00 00 E0 08 50",
        "write failed, attempt 1 of 3",
        "write failed, attempt 2 of 3",
        "write failed, attempt 3 of 3",
        "OUT pipe reset",
        "failed: halt (14): write time-out",
    };
    EXPECT_EQ(lines, expected);
    // Off again: nothing more is told.
    ice.setTrace({});
    device.refuseWrites = false;
    device.answers = {ack};
    ice.stepInstruction();
    EXPECT_EQ(lines.size(), expected.size());
}

TEST_F(ScriptedLink, VersionAnswers)
{
    // The length byte is given apart from the text, so that a case can make the two disagree. The
    // 4 bytes of header and 14 of text put the end mark at index 18, whatever the length byte
    // says.
    const auto versionAnswer = [](std::uint8_t length, const std::string& text) {
        Bytes answer{0x41, 0, 0xFE, length};
        answer.insert(answer.end(), text.begin(), text.end());
        answer.resize(19, 0);
        answer[18] = 0xE1;
        return sealed(answer);
    };
    device.answers = {versionAnswer(14, "C.1.0.6-210630")};
    ASSERT_TRUE(ice.queryVersion());
    EXPECT_EQ(ice.versionText(), "C.1.0.6-210630");
    // The digits are packed as hex digits, not converted to a number: C, 1, 0 and 6 become 0xC106,
    // and the date 210630 becomes 0x210630.
    EXPECT_EQ(ice.version(), 0xC106);
    EXPECT_EQ(ice.versionDate(), 0x210630u);
    // One fault in each: a length other than 14, a G that is no hex digit in the version, and a
    // letter at the end of the date.
    for (const auto& [length, text] : {std::pair{13, std::string("C.1.0.6-210630")}, std::pair{14, std::string("C.1.0.G-210630")},
                                       std::pair{14, std::string("C.1.0.6-21063x")}}) {
        device.answers = {versionAnswer(static_cast<std::uint8_t>(length), text)};
        EXPECT_FALSE(ice.queryVersion()) << text;
    }
    // The separators between the digits are not tested.
    device.answers = {versionAnswer(14, "0x1z5y0-220712")};
    EXPECT_TRUE(ice.queryVersion());
}

TEST(LinkLimits, ChipsTheBuffersCannotHoldAreRefused)
{
    test::ScriptedDevice device;
    emulator::VirtualTransport transport;
    IceLink ice(transport);
    // setChip needs no connected device. The image takes two bytes for each word, so 3073 words
    // give 6146 bytes, and 1023 bytes of RAM are the most that this test sees accepted.
    EXPECT_TRUE(ice.setChip(test::linkChip(55, 1, 3073, 1023)));
    EXPECT_EQ(ice.programImageLength(), 6146u);
    // 3070 words alone would be 6140 bytes; for class 41 the image comes out three words longer.
    EXPECT_TRUE(ice.setChip(test::linkChip(41, 1, 3070, 128)));
    EXPECT_EQ(ice.programImageLength(), 6146u);
    // Program over 8192 bytes, RAM of 1024: refused; the last accepted chip stays.
    EXPECT_FALSE(ice.setChip(test::linkChip(52, 1, 4097, 128)));
    // The program would fit here, so the RAM size alone causes the refusal; the one before has
    // 4097 words, which is 8194 bytes.
    EXPECT_FALSE(ice.setChip(test::linkChip(52, 1, 1024, 1024)));
    EXPECT_EQ(ice.programImageLength(), 6146u);
    // A program of 8192 bytes downloads, but its breakpoint image (16384
    // bytes) does not fit the USB emulator's buffer: refused before any
    // transfer.
    EXPECT_TRUE(ice.setChip(test::linkChip(52, 1, 4096, 128)));
    transport.plug(device);
    EXPECT_FALSE(ice.writeBreakpointImage(std::vector<std::uint32_t>(4096, 0)));
    EXPECT_TRUE(device.requests.empty());
}

// The virtual emulator holds the breakpoint image of every word of a 4K
// program (class 52 sub-class 6, which only it runs).
TEST(LinkLimits, TheVirtualEmulatorHoldsTheBreakpointsOfA4KProgram)
{
    sim::VirtualEmulator device;
    emulator::VirtualTransport transport;
    IceLink ice(transport);
    transport.plug(device);
    ASSERT_TRUE(ice.connect());
    ASSERT_TRUE(ice.setChip(test::linkChip(52, 6, 4096, 128)));
    // The emulator has to be told the chip type before the image is written, and setChip must come
    // earlier still, as it supplies the type.
    ASSERT_TRUE(ice.setMcuType());
    std::vector<std::uint32_t> entries(4096, 0x3800);
    // At four bytes for each entry, this one starts at byte 16000 of the 16384, so the marked
    // entry lies near the far end of the image.
    entries[4000] |= 0x4000;
    EXPECT_TRUE(ice.writeBreakpointImage(entries));
}

TEST(VersionEvaluation, KindsAndCurrentFirmware)
{
    using emulator::EmulatorKind;
    // In these cases the first version digit C means mtp, and others, D included, mean otp. An mtp
    // version is current only as C106 dated 0x210630 or later; an otp version when its last three
    // digits are 150 and its date is 0x220712 or later. A higher number such as C107 does not
    // count as current.
    const struct {
        std::uint16_t version;
        std::uint32_t date;
        EmulatorKind kind;
        bool current;
    } cases[] = {
        {0xC106, 0x210630, EmulatorKind::mtp, true},  {0xC106, 0x230101, EmulatorKind::mtp, true},
        {0xC106, 0x21062F, EmulatorKind::mtp, false}, {0xC107, 0x990101, EmulatorKind::mtp, false},
        {0x0150, 0x220712, EmulatorKind::otp, true},  {0x1150, 0x230101, EmulatorKind::otp, true},
        {0x0150, 0x220711, EmulatorKind::otp, false}, {0x0106, 0x230101, EmulatorKind::otp, false},
        {0xD150, 0x230101, EmulatorKind::otp, true},
    };
    for (const auto& c : cases) {
        // Dates are compared as plain numbers, which works because the year comes first. 0x21062F
        // is no real date, just the number right below the limit.
        const emulator::VersionEvaluation found = emulator::evaluateVersion(c.version, c.date);
        EXPECT_EQ(found.kind, c.kind) << std::hex << c.version;
        EXPECT_EQ(found.current, c.current) << std::hex << c.version << " " << c.date;
    }
}

} // namespace
} // namespace lumo
