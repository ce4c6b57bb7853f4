/*
 * Runs the start, stop and stop display of a debug session. start() checks chip, link, firmware
 * and emulator, downloads the program, then leaves configuring, resetting, breakpoints and the
 * first step to startTarget(). A stop takes two steps in order: copyRam() fetches the link's RAM
 * image, then showStop() reads the PC from that copy and looks up its source line. Failures with a
 * message go through tell(), which stores, captures and posts them. Because a worker thread may
 * still be reading, start() swaps the chip, profile and program under dataMutex_, which also
 * covers the RAM copy, PC and stop place.
 */
#include "debugger/DebugSession.h"

#include <algorithm>
#include <thread>

namespace lumo::debugger {

namespace {

// Sent by stop() and after a failed startTarget(), so both ways out leave the emulator with the
// same configuration.
constexpr std::uint16_t idleConfiguration = 0x3FFF;

} // namespace

// Joins two RAM bytes into the PC: 0x12 at the high place and 0x34 at the low place give 0x1234. A
// place outside `ram` reads as 0, so an empty copy gives PC 0, which callers cannot tell from a
// real address 0.
std::uint16_t pcFromRam(std::int32_t chipClass, std::int32_t subClass, const std::vector<std::uint8_t>& ram)
{
    const auto at = [&](std::size_t address) -> unsigned { return address < ram.size() ? ram[address] : 0; };
    const emulator::ChipProfile* profile = emulator::chipProfile(chipClass, subClass);
    // A negative high place means the profile gives no PC in RAM. It has to be caught before the
    // casts below, which would turn it into a huge index.
    if (profile == nullptr || profile->ramPc.high < 0)
        return 0;
    const emulator::PcPlaces places = profile->ramPc;
    return static_cast<std::uint16_t>((at(static_cast<std::size_t>(places.high)) << 8)
                                      | at(static_cast<std::size_t>(places.low)));
}

std::string runStateText(RunState runState)
{
    // There is no default case, and the two stopped states are listed by name, so a compiler that
    // warns about unhandled enumerators can point out a new run state here.
    switch (runState) {
    case RunState::halted: return "ICE Status: Break";
    case RunState::running: case RunState::stepping: return "ICE Status: Debug Run";
    case RunState::freeRunning: return "ICE Status: Free Run";
    case RunState::sourceStep: return "ICE Status: Steping";
    case RunState::sourceStepOver: return "ICE Status: StepOvering";
    case RunState::sourceStepOut: return "ICE Status: StepOuting";
    case RunState::stopped: case RunState::stoppedAtEnd: break;
    }
    return "ICE Status: Stop";
}

std::string workModeText(int workMode)
{
    switch (workMode) {
    case 1: return "Work Mode: Sleep Mode";
    case 2: return "Work Mode: Green Mode";
    case 3: return "Work Mode: Slow Mode";
    default: return "Work Mode: Normal";
    }
}

// The code is an option byte read as signed, as startTarget() stores it: 0xFC is -4, 0xFE is -2
// and 0xFF is -1. A missing byte is stored as 0 and so shows as ERR.
std::string supplyText(std::int8_t supplyCode)
{
    switch (supplyCode) {
    case -4: return "Target VDD: 5V";
    case -2: return "Target VDD: 3V";
    case -1: return "Target VDD: EXTV";
    default: return "Target VDD: ERR";
    }
}

// The link and the breakpoint set are held by reference and must outlive the session. `post` may
// be empty; tell() tests it before calling.
DebugSession::DebugSession(emulator::EmulatorLink& link, BreakpointSet& breakpoints, EventPost post)
    : link_(link), breakpoints_(breakpoints), post_(std::move(post))
{
}

namespace {
// The innermost live capture of this thread. Being thread-local, it misses whatever the session
// tells on another thread.
thread_local FailureCapture* capture = nullptr;
} // namespace

// Captures nest like a stack: each remembers the one it hides and puts it back when destroyed, so
// they must end in reverse order of creation. Only the innermost receives messages, and a later
// message replaces an earlier one.
FailureCapture::FailureCapture() : outer_(capture) { capture = this; }

FailureCapture::~FailureCapture() { capture = outer_; }

void DebugSession::tell(const char* message, std::string reason)
{
    messageText_ = message;
    // The capture takes a copy of the reason, because the post below moves it away.
    if (capture != nullptr)
        capture->failure_ = DebugMessage{message, reason};
    if (post_)
        post_(DebugMessage{message, std::move(reason)});
}

// Returns false in every case, so a caller can report and leave in one statement.
bool DebugSession::fail(const char* message)
{
    tell(message, {});
    return false;
}

bool DebugSession::failOnLink(const char* message)
{
    // Ask for the failure straight after the command that failed, before sending another one.
    // Without a recorded failure the reason stays empty.
    const std::optional<emulator::LinkFailure> failure = link_.ice().lastFailure();
    tell(message, failure ? emulator::describeFailure(*failure) : std::string());
    return false;
}

// Only the address of `chip` is kept, so the record must live as long as the session uses it,
// while the program is copied.
bool DebugSession::start(const ChipRecord& chip, const ProgramDatabase& program)
{
    // Falls before anything else changes, so that showStop() refuses a worker still finishing a
    // cycle of the previous session.
    active_ = false;
    reachedStartUp_ = false;
    const emulator::ChipProfile* profile = emulator::chipProfile(chip.Class, chip.SubClass);
    {
        // A worker still finishing the last session's cycle reads them.
        const std::lock_guard lock(dataMutex_);
        chip_ = &chip;
        profile_ = profile;
        // A fresh shared object rather than an assignment into the old one: whoever holds a
        // programSnapshot() goes on reading the previous program unchanged.
        program_ = std::make_shared<const ProgramDatabase>(program);
    }
    currentLine_ = -1;
    // Support is judged per transport, so a chip may run on the virtual emulator and be refused on
    // the USB one. The chip and program are already replaced here, so after a refusal the
    // accessors return the new ones.
    if (profile == nullptr || !(link_.ice().transport().simulated() ? profile->virtualEmulator : profile->usbEmulator))
        return fail(text::notSupported);
    {
        const std::lock_guard lock(dataMutex_);
        currentPc_ = 0;
        stopPlace_.reset();
        // This sets the size that bounds later copies and edits. A negative RamSize gives an empty
        // copy.
        ramCopy_.assign(static_cast<std::size_t>(std::max(chip.RamSize, 0)), 0);
    }
    emulator::IceLink& ice = link_.ice();
    if (!ice.setChip(chip))
        return fail(text::notSupported);
    if (!link_.linkUp)
        return fail(text::linkOff);
    // An emulator that never answered its identification has no firmware
    // to update: the link failed, and its reason says how.
    if (link_.identifyFailure) {
        tell(text::connectFailed, emulator::describeFailure(*link_.identifyFailure));
        return false;
    }
    if (!link_.firmwareCurrent)
        return fail(text::updateFirmware);
    if (!identify())
        return false;

    // The first RomSize words of the image (and the class's extra bytes),
    // and as many option bytes as the class takes.
    const std::size_t optionBytes = profile->startUp.optionBytes;
    // Takes no more bytes than the class uses, then pads with zeros to the link's length. With 4
    // used, 6 in the program and a link length of 8, 4 are copied and 4 zeros follow.
    std::vector<std::uint8_t> options(program.optionBytes.begin(),
                                      program.optionBytes.begin()
                                          + static_cast<std::ptrdiff_t>(std::min(optionBytes, program.optionBytes.size())));
    options.resize(std::max(options.size(), ice.optionLength()), 0);
    std::vector<std::uint8_t> image = program.image;
    // Only ever lengthens the image, so a short program is filled with zeros and a longer one
    // reaches download() whole.
    image.resize(std::max(image.size(), ice.programImageLength()), 0);
    if (!ice.download(image, options))
        return failOnLink(text::downloadFailed);
    // Must be set before startTarget(), whose closing showStop() does nothing while the session is
    // inactive.
    active_ = true;
    if (!startTarget()) {
        active_ = false;
        ice.configure(idleConfiguration);
        return false;
    }
    return true;
}

bool DebugSession::identify()
{
    emulator::IceLink& ice = link_.ice();
    if (!ice.setMcuType())
        return failOnLink(text::connectFailed);
    // The other kind of emulator cannot run the chip.
    const emulator::EmulatorKind other =
        profile_->emulator == emulator::NeededEmulator::mtp ? emulator::EmulatorKind::otp : emulator::EmulatorKind::mtp;
    if (link_.kind == other)
        return fail(text::wrongKind);
    if (profile_->boards.empty())
        return true;
    // A board code of 0 that was read is a board like any other: the
    // profile's message says which one to fit.
    const std::optional<std::uint8_t> board = ice.queryBoard();
    if (!board)
        return failOnLink(text::boardReadFailed);
    if (std::find(profile_->boards.begin(), profile_->boards.end(), *board) == profile_->boards.end())
        return fail(profile_->boardMessage);
    return true;
}

bool DebugSession::sendBreakpoints()
{
    if (chip_ == nullptr || profile_ == nullptr || program_ == nullptr)
        return false;
    emulator::IceLink& ice = link_.ice();
    std::vector<BreakpointRecord> list = breakpoints_.records();
    // The judged list goes back into the set before anything is sent, so the set keeps the result
    // even when the transfer then fails.
    lastVerdicts_ = admitBreakpoints(*program_, profile_, list);
    breakpoints_.replace(list);
    bool sent = false;
    if (profile_->breakpoints == emulator::BreakpointMechanism::registers) {
        const auto count = static_cast<std::uint16_t>(list.size());
        // Unused places are sent as 0 and the count tells them from a breakpoint at address 0: a
        // single one at 0x120 is sent as 1, 0x120, 0.
        const auto address = [&](std::size_t i) { return i < list.size() ? static_cast<std::uint16_t>(list[i].address) : std::uint16_t{0}; };
        sent = ice.setHardwareBreakpoints(count, address(0), address(1));
    } else {
        // One entry per program word: the word, and the breakpoint flag
        // above it where one is set.
        const std::uint32_t flag = profile_->breakpointFlag;
        const std::uint32_t wordMask = profile_->wordMask;
        // The image length is in bytes, two to a word: 4096 bytes make 2049 entries. Those beyond
        // RomSize stay 0 unless flagged.
        std::vector<std::uint32_t> entries(ice.programImageLength() / 2 + 1, 0);
        for (std::size_t word = 0; word < static_cast<std::size_t>(chip_->RomSize) && word < entries.size(); ++word)
            entries[word] = program_->word(static_cast<std::uint32_t>(word)) & wordMask;
        // Flags are added after the words are masked, so the mask cannot remove them. With a mask
        // of 0x3FFF and a flag of 0x8000, word 0x0123 becomes 0x8123.
        for (const BreakpointRecord& record : list) {
            const auto address = static_cast<std::size_t>(record.address);
            if (address < entries.size())
                entries[address] |= flag;
        }
        sent = ice.writeBreakpointImage(entries);
    }
    if (!sent)
        return failOnLink(text::breakpointsFailed);
    return true;
}

const ChipRecord* DebugSession::chip() const
{
    const std::lock_guard lock(dataMutex_);
    return chip_;
}

const emulator::ChipProfile* DebugSession::profile() const
{
    const std::lock_guard lock(dataMutex_);
    return profile_;
}

// The raw pointer is good only until the next start() replaces the program; a thread that may
// overlap a start needs programSnapshot(), which shares ownership.
const ProgramDatabase* DebugSession::program() const
{
    const std::lock_guard lock(dataMutex_);
    return program_.get();
}

std::shared_ptr<const ProgramDatabase> DebugSession::programSnapshot() const
{
    const std::lock_guard lock(dataMutex_);
    return program_;
}

int DebugSession::lineOfPc()
{
    // Comes before the lock because copyRam() takes the same non-recursive mutex. Unlike
    // showStop(), this function expects a chip and program to be set and leaves the stop place
    // alone.
    copyRam();
    const std::lock_guard lock(dataMutex_);
    currentPc_ = pcFromRam(chip_->Class, chip_->SubClass, ramCopy_);
    const SourcePosition position = program_->lineAt(currentPc_);
    return position.known() ? position.line : 0;
}

// Changes the host's copy only and sends nothing; the next copyRam() overwrites it. Writing 4
// bytes at 126 of a 128-byte copy stores the first 2.
void DebugSession::writeRamCopy(std::size_t address, std::span<const std::uint8_t> bytes)
{
    const std::lock_guard lock(dataMutex_);
    for (std::size_t i = 0; i < bytes.size() && address + i < ramCopy_.size(); ++i)
        ramCopy_[address + i] = bytes[i];
}

bool DebugSession::startTarget()
{
    emulator::IceLink& ice = link_.ice();
    const emulator::StartUpSteps& steps = profile_->startUp;
    const std::size_t configureByte = steps.configureByte;
    // One option byte serves both as the configuration value and as the supply code; if the
    // program lacks it, 0 is used.
    const std::uint8_t value = configureByte < program_->optionBytes.size() ? program_->optionBytes[configureByte] : 0;
    supplyCode_ = static_cast<std::int8_t>(value);
    runState_ = RunState::halted;
    // Set before the first command that can fail, so a caller can tell a failure in the start-up
    // sequence from one in the earlier checks.
    reachedStartUp_ = true;
    if (!ice.configure(value))
        return failOnLink(text::configFailed);
    if (!ice.loadData())
        return failOnLink(text::loadDataFailed);
    // The profile decides whether the reset comes before or after the breakpoints. The send's
    // result is not used: a failure there posts its message and the start continues.
    if (steps.resetBeforeBreakpoints) {
        if (!ice.resetTarget())
            return failOnLink(text::resetFailed);
        sendBreakpoints();
    } else {
        sendBreakpoints();
        if (!ice.resetTarget())
            return failOnLink(text::resetFailed);
    }
    // For profiles that ask for it, option byte 3 with both low bits clear selects the long wait:
    // 0x0C waits 1520 ms, 0x0D only 20 ms. The size test guards the index.
    const bool longWait =
        steps.slowClockWait && program_->optionBytes.size() > 3 && (program_->optionBytes[3] & 0x03) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(longWait ? 1520 : 20));
    // A C program's first step is the worker's: to its first source line.
    if (program_->cProgram)
        return true;
    const bool stepped = ice.stepAndRead();
    if (stepped)
        copyRam();
    // Where the profile does not require the step, a failed one is passed over and showStop()
    // works from the RAM copy as it stands.
    if (!stepped && steps.firstStepRequired)
        return failOnLink(text::stepFailed);
    showStop();
    return true;
}

void DebugSession::stop()
{
    // Cleared before the emulator is touched, so a worker finishing meanwhile shows no stop. The
    // result of configure() is ignored, so the session ends even if the link is gone.
    active_ = false;
    link_.ice().configure(idleConfiguration);
    runState_ = RunState::stopped;
}

void DebugSession::copyRam()
{
    // The snapshot is taken before the lock, so panes reading the copy do not wait for the link.
    // The shorter length wins below, and the copy keeps its size.
    const auto image = link_.ice().ramSnapshot();
    const std::lock_guard lock(dataMutex_);
    std::copy_n(image.begin(), std::min(image.size(), ramCopy_.size()), ramCopy_.begin());
}

std::vector<std::uint8_t> DebugSession::ramCopy() const
{
    const std::lock_guard lock(dataMutex_);
    return ramCopy_;
}

std::uint16_t DebugSession::currentPc() const
{
    const std::lock_guard lock(dataMutex_);
    return currentPc_;
}

bool DebugSession::showStop()
{
    // A worker that finishes a cycle after Stop Debugging shows nothing: the
    // front end has just taken the execution mark away.
    if (!active_)
        return false;
    const std::lock_guard lock(dataMutex_);
    if (chip_ == nullptr || program_ == nullptr)
        return false;
    currentPc_ = pcFromRam(chip_->Class, chip_->SubClass, ramCopy_);
    const SourcePosition position = program_->lineAt(currentPc_);
    // Cleared first so that a PC without a known source line leaves no place from an earlier stop.
    // That case still returns true, as the PC itself is valid.
    stopPlace_.reset();
    if (position.known())
        stopPlace_ = SourcePlace{program_->fileOf(position), position.line};
    return true;
}

std::optional<SourcePlace> DebugSession::stopPlace() const
{
    const std::lock_guard lock(dataMutex_);
    return stopPlace_;
}

} // namespace lumo::debugger
