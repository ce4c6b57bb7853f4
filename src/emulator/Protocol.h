#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the host and the emulator share: the device identity, the pipes,
// the packet layout, the command codes and the packet CRC. The virtual
// emulator's device side uses this header and nothing else of the host.
namespace lumo::emulator {

inline constexpr std::uint16_t emulatorVendorId = 0x8235;
inline constexpr std::uint16_t emulatorProductId = 0x584B;
inline constexpr std::uint8_t outPipe = 0x02;
inline constexpr std::uint8_t inPipe = 0x86;

// Packet bytes.
inline constexpr std::uint8_t packetStart = 0x41;
inline constexpr std::uint8_t errorFrameMark = 0xA5;
inline constexpr std::uint8_t acknowledgeMark = 0xA1;
inline constexpr std::uint8_t requestEnd = 0xE0;
inline constexpr std::uint8_t responseEnd = 0xE1;
inline constexpr std::size_t standardLength = 10;
inline constexpr std::size_t dataPacketLength = 42;
inline constexpr std::size_t dataBytesPerPacket = 32;
// The payload of a data packet starts at this byte (request and response).
inline constexpr std::size_t dataOffset = 7;
inline constexpr std::size_t versionResponseLength = 21;
inline constexpr std::size_t versionTextLength = 14;
// The emulator's buffers, which the host's images match: program memory,
// the breakpoint image (one 32-bit entry per word, and four bytes more) and
// the RAM image a RAM read fills.
inline constexpr std::size_t programCapacity = 8192;
inline constexpr std::size_t breakpointCapacity = 12292;
// The virtual emulator's: an entry for every word of the largest program.
inline constexpr std::size_t simulatorBreakpointCapacity = 2 * programCapacity + 4;
inline constexpr std::size_t ramCapacity = 1024;
// A stopped target answers the run and step queries with this in d6.
inline constexpr std::uint8_t targetStopped = 0xAA;
inline constexpr std::uint8_t targetRunning = 0x55;

namespace command {
inline constexpr std::uint8_t writeProgram = 0x01;
inline constexpr std::uint8_t readProgram = 0x02;
inline constexpr std::uint8_t writeBreakpointImage = 0x03;
inline constexpr std::uint8_t readBreakpointImage = 0x04;
inline constexpr std::uint8_t setMcuType = 0x05;
inline constexpr std::uint8_t writeOptions = 0x06;
inline constexpr std::uint8_t readOptions = 0x08;
inline constexpr std::uint8_t stepInstruction = 0x10;
inline constexpr std::uint8_t readRam = 0x11;
inline constexpr std::uint8_t loadData = 0x12;
inline constexpr std::uint8_t freeRun = 0x13;
inline constexpr std::uint8_t halt = 0x14;
inline constexpr std::uint8_t commitBreakpoints = 0x15;
inline constexpr std::uint8_t run = 0x16;
inline constexpr std::uint8_t queryRunStop = 0x17;
inline constexpr std::uint8_t runToAddress = 0x18;
inline constexpr std::uint8_t stepOver = 0x19;
inline constexpr std::uint8_t queryStepStop = 0x20;
inline constexpr std::uint8_t stepOut = 0x21;
inline constexpr std::uint8_t configure = 0x22;
inline constexpr std::uint8_t queryStatus = 0x23;
inline constexpr std::uint8_t resetTarget = 0x24;
inline constexpr std::uint8_t setHardwareBreakpoints = 0x25;
inline constexpr std::uint8_t stepToPc = 0x26;
inline constexpr std::uint8_t beginFirmware = 0xC0;
inline constexpr std::uint8_t writeFirmwareChunk = 0xC1;
inline constexpr std::uint8_t readFirmwareChunk = 0xC2;
inline constexpr std::uint8_t endFirmware = 0xCF;
inline constexpr std::uint8_t queryBoard = 0xFC;
inline constexpr std::uint8_t queryVersion = 0xFE;
} // namespace command

// What an answer is checked on: bytes 0..2 echo the request's start and
// command; the end-of-response mark at `endAt`; the acknowledgement mark
// 0xA1 in byte 3.
enum class AnswerCheck { none, echo, echoAndEnd, acknowledged };

// One command of the protocol. A request is `requestLength` bytes, or, when
// `lengthByte` is set, the value of that byte plus `requestLength`; an
// answer is `answerLength` bytes, or as long as the request asks (0).
struct CommandInfo {
    std::uint8_t code = 0;
    std::string_view name;
    std::size_t requestLength = 10;
    std::size_t lengthByte = 0;
    std::size_t answerLength = 10;
    AnswerCheck check = AnswerCheck::acknowledged;
    std::size_t endAt = 7;
};

// The row of a command; none for a code the protocol does not have.
const CommandInfo* commandInfo(std::uint8_t code);
std::span<const CommandInfo> commandTable();
// The command's name for traces and messages: "run", "read RAM"; "command"
// for a code the protocol does not have.
std::string_view commandName(std::uint8_t code);
// The length a request of this command has; 0 when the bytes in hand do not
// tell it.
std::size_t requestLengthOf(const CommandInfo& info, std::span<const std::uint8_t> request);
// Whether an answer passes its command's check.
bool answerPasses(const CommandInfo& info, std::span<const std::uint8_t> answer);

// Frames (unsealed): a standard 10-byte request with parameters p3..p6; an
// acknowledgement with d4..d6; an error frame with its code.
std::array<std::uint8_t, standardLength> standardRequest(std::uint8_t code, std::uint8_t p3 = 0, std::uint8_t p4 = 0,
                                                         std::uint8_t p5 = 0, std::uint8_t p6 = 0);
std::vector<std::uint8_t> acknowledgementFrame(std::uint8_t code, std::uint8_t d4 = 0, std::uint8_t d5 = 0,
                                               std::uint8_t d6 = 0);
std::vector<std::uint8_t> errorFrame(std::uint8_t command, std::uint8_t code);

// Little-endian fields of the packets.
void putLittle16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value);
std::uint16_t little16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t little24(std::span<const std::uint8_t> bytes, std::size_t at);

// Codes of the negative acknowledgement.
namespace errorCode {
inline constexpr std::uint8_t unspecified = 0x00;
inline constexpr std::uint8_t header = 0x01;
inline constexpr std::uint8_t mcuType = 0x02;
inline constexpr std::uint8_t dataTooLong = 0x03;
inline constexpr std::uint8_t optionFormat = 0x04;
inline constexpr std::uint8_t checksumFormat = 0x05;
inline constexpr std::uint8_t crc = 0x0F;
inline constexpr std::uint8_t lengthOverflow = 0xFE;
inline constexpr std::uint8_t undefinedCommand = 0xFF;
} // namespace errorCode

// The firmware update's fixed constants: the unlock sequence of the begin
// packet and the completion sequence of the end packet. Our emulator's
// firmware expects exactly these.
inline constexpr std::uint8_t firmwareUnlock[8] = {'L', 'U', 'M', 'O', '-', 'U', 'P', 'D'};
inline constexpr std::uint8_t firmwareCompletion[20] = {'L', 'U', 'M', 'O', '-', 'U', 'P', 'D', 'A', 'T',
                                                        'E', '-', 'C', 'O', 'M', 'P', 'L', 'E', 'T', 'E'};
// Firmware lengths and offsets travel as 24-bit numbers.
inline constexpr std::size_t firmwareLimit = std::size_t{1} << 24;

// The chip's identity for the emulator: class and sub-class as BCD bytes
// (class 52, sub-class 10 give 0x5210), and back.
std::uint16_t mcuTypeCode(std::int32_t chipClass, std::int32_t subClass);
struct McuType {
    std::int32_t chipClass = 0;
    std::int32_t subClass = 0;
};
McuType decodeMcuType(std::uint16_t code);

// CRC-16 of the packets: polynomial 0x1021, initial value 0, most
// significant bit first, no reflection, no final XOR.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// Stores the CRC of all bytes but the last two into the last two, low byte
// first.
void sealPacket(std::span<std::uint8_t> packet);
// Whether the last two bytes hold the CRC of the others.
bool packetCrcMatches(std::span<const std::uint8_t> packet);

// The host's view of the device at the end of a cable: what the virtual
// emulator implements so that an in-process transport can reach it.
class DeviceEndpoint {
public:
    virtual ~DeviceEndpoint() = default;
    // Bytes the host wrote to the OUT pipe; false when the device is gone.
    virtual bool hostWrites(std::span<const std::uint8_t> bytes) = 0;
    // Up to `bytes.size()` bytes for the host's read of the IN pipe,
    // waiting at most `timeoutMs` for them; -1 when the device is gone.
    virtual int hostReads(std::span<std::uint8_t> bytes, int timeoutMs) = 0;
    // The host reset a pipe: pending bytes of that pipe are dropped.
    virtual void pipeReset(std::uint8_t pipe) = 0;
    // Whether the device is on the cable.
    virtual bool attached() const = 0;
    // True once after the device restarted on its own (after a firmware
    // update): the host sees a removal and an arrival.
    virtual bool takeRestart() = 0;
    // The virtual emulator, whose simulator runs chips the USB emulator's
    // firmware cannot and whose breakpoint buffer is larger.
    virtual bool simulated() const { return false; }
};

} // namespace lumo::emulator
