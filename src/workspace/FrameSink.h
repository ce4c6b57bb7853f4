#pragma once

#include <string>

namespace lumo {

// The main frame as the build driver and the workspace see it: the build
// pane, the editors' execution marks and the project's display. A call on
// the frame's own thread is handled before it returns; one from another
// thread may be posted to the frame's thread and handled there later, in
// the order made, so a caller never waits for that thread. What a frame
// has no use for it leaves alone.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Text added to the end of the build pane, or the pane's whole text.
    virtual void appendBuildText(const std::string& text) { (void)text; }
    virtual void replaceBuildText(const std::string& text) { (void)text; }
    // A build is about to replace the program the marks point into.
    virtual void removeExecutionMarks() {}
    // The project was opened, closed or edited: titles, trees and menus.
    virtual void projectChanged() {}
};

} // namespace lumo
