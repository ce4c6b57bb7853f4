/*
 * Holds the breakpoint list behind one mutex and tells a listener when it changes. Readers get
 * copies, so what they hold does not follow later changes. The editing methods alter the list
 * under the lock and then pass that lock to changed(), which releases it before calling the
 * listener. An edit that leaves the records equal ends without a call.
 */
#include "workspace/BreakpointSet.h"

#include <algorithm>

namespace lumo {

namespace {

bool sameRecords(const std::vector<BreakpointRecord>& a, const std::vector<BreakpointRecord>& b)
{
    // The order counts too: the same records in another order are a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BreakpointRecord& x, const BreakpointRecord& y) {
        return x.file == y.file && x.line == y.line && x.address == y.address;
    });
}

} // namespace

std::vector<BreakpointRecord> BreakpointSet::records() const
{
    const std::lock_guard lock(mutex_);
    return records_;
}

std::size_t BreakpointSet::size() const
{
    const std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<int> BreakpointSet::lines(const std::string& file) const
{
    std::vector<int> lines;
    {
        const std::lock_guard lock(mutex_);
        for (const BreakpointRecord& record : records_) {
            // An empty name gives no lines, since records without a file stand for addresses.
            if (!file.empty() && record.file == file)
                lines.push_back(record.line);
        }
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

bool BreakpointSet::contains(const std::string& file, int line) const
{
    const std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const BreakpointRecord& record) { return record.file == file && record.line == line; });
}

bool BreakpointSet::toggle(const std::string& file, int line)
{
    std::unique_lock lock(mutex_);
    const auto found = std::find_if(records_.begin(), records_.end(), [&](const BreakpointRecord& record) {
        return record.file == file && record.line == line;
    });
    // Decided before the list is altered, which invalidates the iterator.
    const bool set = found == records_.end();
    if (set)
        records_.push_back({file, line, unresolvedAddress});
    else
        records_.erase(found);
    changed(lock);
    return set;
}

void BreakpointSet::setLines(const std::string& file, std::vector<int> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::unique_lock lock(mutex_);
    std::vector<BreakpointRecord> records;
    for (const BreakpointRecord& record : records_) {
        if (record.file != file) {
            records.push_back(record);
        } else if (const auto kept = std::lower_bound(lines.begin(), lines.end(), record.line);
                   kept != lines.end() && *kept == record.line) {
            records.push_back(record);
            // A matched line is taken off, so what remains after the loop are the lines without a
            // record. The list stays sorted for the next search.
            lines.erase(kept);
        }
    }
    for (const int line : lines)
        records.push_back({file, line, unresolvedAddress});
    if (sameRecords(records, records_))
        return;
    records_ = std::move(records);
    changed(lock);
}

void BreakpointSet::replace(std::vector<BreakpointRecord> records)
{
    std::unique_lock lock(mutex_);
    if (sameRecords(records, records_))
        return;
    records_ = std::move(records);
    changed(lock);
}

// An already empty set compares equal in replace(), so the listener is not called.
void BreakpointSet::clear() { replace({}); }

void BreakpointSet::onChanged(std::function<void()> listener)
{
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Expects the lock held and returns with it released, so callers must not touch the records
// afterwards. Another thread may change the set before the listener reads it; the listener then
// sees the newer state.
void BreakpointSet::changed(std::unique_lock<std::mutex>& lock)
{
    // The listener reads the set again: it is called without the lock.
    const std::function<void()> listener = listener_;
    lock.unlock();
    if (listener)
        listener();
}

} // namespace lumo
