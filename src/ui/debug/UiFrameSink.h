#pragma once

#include "workspace/FrameSink.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace lumo::ui::debug {

// The frame as the debug worker and the window's command thread see it: a
// message sent from another thread is posted to the user-interface thread
// and handled there in the order sent; the sender never waits for it. What
// is still on its way when the sink goes is dropped, so a stop of a session
// that ended is never shown.
class UiFrameSink : public FrameSink {
public:
    using Handler = std::function<void(FrameCode, const FrameMessage&)>;
    // `context` lives on the user-interface thread; `handler` runs there.
    UiFrameSink(QObject* context, Handler handler);
    ~UiFrameSink() override;

    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override;
    // Messages posted and not handled yet.
    int pending() const;

private:
    struct Shared {
        std::mutex mutex;
        bool closed = false;
        int pending = 0;
    };
    QObject* context_;
    Handler handler_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace lumo::ui::debug
