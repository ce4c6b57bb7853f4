#pragma once

#include "emulator/ChipProfile.h"
#include "emulator/Protocol.h"
#include "sim/Core.h"
#include "sim/VirtualSettings.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <thread>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lumo::sim {

// The device side of the emulator: takes every request of the command
// protocol, keeps program memory, breakpoint image, hardware breakpoints,
// option bytes, the target's RAM and the firmware, and answers as the
// protocol demands, with negative acknowledgements for malformed requests.
// Its identity and its faults are settable. Once the host names the chip
// (setMcuType) and the chip's core is emulated, a core simulator runs the
// program: runs continue in a thread of the device, which answers requests
// all the while, and stop at a breakpoint, at the end of a step over or
// out, or on halt. For a core that is not emulated, run and step only move
// the PC: a run stops at the next breakpoint after it.
//
// One request is one write of the host (one bulk transfer); the answer is
// ready at once, so a read that finds too few bytes ends at once, as a
// time-out would.
class VirtualEmulator : public emulator::DeviceEndpoint {
public:
    static constexpr std::size_t programCapacity = emulator::programCapacity;
    static constexpr std::size_t breakpointCapacity = emulator::simulatorBreakpointCapacity;
    static constexpr std::size_t ramCapacity = emulator::ramCapacity;
    static constexpr std::size_t optionCapacity = 64;

    explicit VirtualEmulator(const VirtualSettings& settings = {});
    ~VirtualEmulator() override;

    bool simulated() const override { return true; }
    VirtualEmulator(const VirtualEmulator&) = delete;
    VirtualEmulator& operator=(const VirtualEmulator&) = delete;

    // The cable.
    bool hostWrites(std::span<const std::uint8_t> bytes) override;
    int hostReads(std::span<std::uint8_t> bytes, int timeoutMs) override;
    void pipeReset(std::uint8_t pipe) override;
    bool attached() const override;
    bool takeRestart() override;
    void plug();
    void unplug();

    // Identity.
    void setVersionText(const std::string& text);
    std::string versionText() const;
    void setBoardCode(std::uint8_t code);
    // The upper board a chip needs on the emulator (0: none fits).
    static std::uint8_t boardFor(std::int32_t chipClass, std::int32_t subClass);
    void setSupplyCode(std::int8_t code);
    void setWorkMode(std::uint8_t mode);
    std::uint8_t boardCode() const;
    std::int8_t supplyCode() const;
    void setFaults(std::vector<FaultSetting> faults, std::uint32_t seed);

    // What the host has left on the device.
    std::vector<std::uint8_t> program() const;
    std::vector<std::uint8_t> breakpointImage() const;
    std::vector<std::uint8_t> optionBytes() const;
    std::array<std::uint8_t, ramCapacity> ram() const;
    void setRam(std::size_t address, std::uint8_t value);
    std::uint16_t mcuType() const;
    std::uint16_t configureValue() const;
    std::uint16_t hardwareBreakpointCount() const;
    std::array<std::uint16_t, 2> hardwareBreakpoints() const;
    std::uint16_t pc() const;
    bool running() const;
    std::vector<std::uint8_t> firmware() const;
    std::size_t requestsAnswered() const;
    // The faults that struck the last answer (a test checks the host's
    // reaction against them).
    std::vector<Fault> lastFaults() const;
    // The core's cycle and instruction counts since its last reset (0 when
    // no core runs), for a stopwatch.
    std::uint64_t cycles() const;
    std::uint64_t instructions() const;
    bool emulatesCore() const;
    // The same since the target's last reset.
    std::uint64_t cyclesSinceReset() const;
    std::uint64_t instructionsSinceReset() const;

    // The pins of the chip the core runs: a level set by the host (port
    // number and bit), and the stimulus applied after every reset. False
    // without a core or for a pin the chip lacks.
    bool setPin(int port, int bit, bool high);
    // The core's accumulator; none without a core.
    std::optional<std::uint8_t> accumulator() const;
    // The levels the host set go back to low (another project's board).
    void releasePins();
    void setStimulus(std::vector<PinEvent> events);
    // The option code's watchdog setting of the program being debugged
    // (the host reads it from the project): disabled, no time-out.
    void setWatchdogAllowed(bool allowed);
    bool watchdogAllowed() const;

private:
    mutable std::mutex mutex_;
    // Host calls waiting for the mutex: the run thread lets them in between
    // two slices (a plain mutex would let it take the lock straight back).
    mutable std::atomic<int> hostWaiting_{0};
    std::unique_lock<std::mutex> hostLock() const;
    bool attached_ = true;
    bool restartPending_ = false;
    std::string versionText_;
    // Unset: the upper board the chip of the session needs.
    std::optional<std::uint8_t> boardCode_;
    std::int8_t supplyCode_ = -4;
    std::uint8_t workMode_ = 0;
    std::vector<FaultSetting> faults_;
    std::size_t faultsAfter_ = 0;
    std::mt19937 random_;

    std::deque<std::uint8_t> answers_;
    std::vector<std::uint8_t> program_;
    std::vector<std::uint8_t> breakpoints_;
    std::vector<std::uint8_t> options_;
    std::array<std::uint8_t, ramCapacity> ram_{};
    std::uint16_t mcuType_ = 0;
    // The profile of the chip the host named; none before, or for a chip
    // without one.
    const emulator::ChipProfile* profile_ = nullptr;
    std::uint16_t configure_ = 0;
    std::uint16_t hardwareCount_ = 0;
    std::array<std::uint16_t, 2> hardwareAddresses_{};
    std::uint16_t pc_ = 0;
    bool running_ = false;
    bool stopsAtBreakpoints_ = false;
    std::vector<std::uint8_t> firmware_;
    std::size_t firmwareLength_ = 0;
    bool firmwareUnlocked_ = false;
    std::size_t answered_ = 0;
    std::vector<Fault> lastFaults_;
    std::vector<PinEvent> stimulus_;
    bool watchdogAllowed_ = true;

    // The core and the thread that runs it.
    std::optional<Core> core_;
    // The run in progress, one chunk at a time: its request's budget is the
    // chunk, and `continuing` is set once it has gone past its first chunk
    // (a breakpoint at the PC then stops it).
    RunRequest run_;
    bool stopping_ = false;
    std::condition_variable runWake_;
    std::thread runner_;

    void runnerLoop();
    void startRun(RunUntil until, std::size_t depth, bool useBreakpoints);
    void loadCore();
    void markBreakpoints(std::size_t firstByte, std::size_t bytes);

    void handle(std::span<const std::uint8_t> request);
    void answer(std::vector<std::uint8_t> response);
    void refuse(std::uint8_t code);
    // The handlers of the commands: the command's code and its whole request,
    // checked against the command table.
    void onWriteMemory(std::uint8_t code, std::span<const std::uint8_t> request);
    void onReadMemory(std::uint8_t code, std::span<const std::uint8_t> request);
    void onSetMcuType(std::uint8_t code, std::span<const std::uint8_t> request);
    void onWriteOptions(std::uint8_t code, std::span<const std::uint8_t> request);
    void onReadOptions(std::uint8_t code, std::span<const std::uint8_t> request);
    void onStep(std::uint8_t code, std::span<const std::uint8_t> request);
    void onStepOverOrOut(std::uint8_t code, std::span<const std::uint8_t> request);
    void onAcknowledge(std::uint8_t code, std::span<const std::uint8_t> request);
    void onRun(std::uint8_t code, std::span<const std::uint8_t> request);
    void onHalt(std::uint8_t code, std::span<const std::uint8_t> request);
    void onQueryStop(std::uint8_t code, std::span<const std::uint8_t> request);
    void onRunToAddress(std::uint8_t code, std::span<const std::uint8_t> request);
    void onConfigure(std::uint8_t code, std::span<const std::uint8_t> request);
    void onQueryStatus(std::uint8_t code, std::span<const std::uint8_t> request);
    void onResetTarget(std::uint8_t code, std::span<const std::uint8_t> request);
    void onSetHardwareBreakpoints(std::uint8_t code, std::span<const std::uint8_t> request);
    void onQueryBoard(std::uint8_t code, std::span<const std::uint8_t> request);
    void onQueryVersion(std::uint8_t code, std::span<const std::uint8_t> request);
    void onBeginFirmware(std::uint8_t code, std::span<const std::uint8_t> request);
    void onFirmwareChunk(std::uint8_t code, std::span<const std::uint8_t> request);
    void onEndFirmware(std::uint8_t code, std::span<const std::uint8_t> request);
    bool hits(Fault fault);
    void stopAt(std::uint16_t pc);
    void advanceRun();
    bool breakpointAt(std::uint16_t address) const;
    std::size_t programWords() const;
};

} // namespace lumo::sim
