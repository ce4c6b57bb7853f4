#pragma once

#include <QList>

#include <functional>

namespace lumo::app {

// A part of the window that owns some of its commands: it says whether
// each is enabled (and checked) and runs it. The window routes a command
// to its owner through one table of command numbers.
class CommandOwner {
public:
    virtual ~CommandOwner() = default;
    virtual QList<int> ownedCommands() const = 0;
    virtual bool commandEnabled(int id) const = 0;
    virtual bool commandChecked(int) const { return false; }
    // False when the command did not run.
    virtual bool runCommand(int id) = 0;
};

// An owner made of functions, for a part that is not a CommandOwner itself.
class CommandFunctions : public CommandOwner {
public:
    CommandFunctions(QList<int> ids, std::function<bool(int)> enabled, std::function<bool(int)> run,
                     std::function<bool(int)> checked = {})
        : ids_(std::move(ids)), enabled_(std::move(enabled)), run_(std::move(run)), checked_(std::move(checked))
    {
    }
    QList<int> ownedCommands() const override { return ids_; }
    bool commandEnabled(int id) const override { return enabled_(id); }
    bool commandChecked(int id) const override { return checked_ && checked_(id); }
    bool runCommand(int id) override { return run_(id); }

private:
    QList<int> ids_;
    std::function<bool(int)> enabled_;
    std::function<bool(int)> run_;
    std::function<bool(int)> checked_;
};

} // namespace lumo::app
