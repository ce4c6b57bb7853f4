#pragma once

#include "workspace/FrameSink.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lumo::ui::debug {

// The frame as the debug worker and the window's command thread see it: a
// message sent from another thread is handled on the user-interface thread
// while the sender waits, as a synchronous send must be. Unlike a blocking
// queued call it can be released: before the window joins a thread that may
// be waiting here, `release` lets every waiting and later send return at
// once, unhandled, so the join cannot wait for a thread that waits for it.
class UiFrameSink : public FrameSink {
public:
    using Handler = std::function<void(FrameCode, const FrameMessage&)>;
    // `context` lives on the user-interface thread; `handler` runs there.
    UiFrameSink(QObject* context, Handler handler);
    ~UiFrameSink() override;

    using FrameSink::send;
    void send(FrameCode code, const FrameMessage& message) override;
    void release();
    // Senders on other threads waiting for the user-interface thread.
    int waitingSenders() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool released = false;
        int waiting = 0;
    };
    QObject* context_;
    Handler handler_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace lumo::ui::debug
