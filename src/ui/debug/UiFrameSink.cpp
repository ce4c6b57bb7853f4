/*
 * Hands frames from other threads to a handler on the context object's thread through Qt's event
 * queue. A post carries copies of the handler and message and shares a small locked state with the
 * sink, so it can outlive the sink.
 */
#include "ui/debug/UiFrameSink.h"

#include <QPointer>
#include <QThread>

namespace lumo::ui::debug {

UiFrameSink::UiFrameSink(QObject* context, Handler handler) : context_(context), handler_(std::move(handler)) {}

UiFrameSink::~UiFrameSink()
{
    // Posts share this state, so those that arrive later see the flag and drop their message.
    const std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
}

void UiFrameSink::send(FrameCode code, const FrameMessage& message)
{
    // A call from the context's own thread is handled at once and is not counted as pending.
    if (QThread::currentThread() == context_->thread()) {
        handler_(code, message);
        return;
    }
    const std::shared_ptr<Shared> shared = shared_;
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->closed)
            return;
        ++shared->pending;
    }
    // The message and the handler are copied: the sink may be gone when
    // the post arrives, and then it is dropped.
    QPointer<QObject> context(context_);
    QMetaObject::invokeMethod(
        context_,
        [shared, context, handler = handler_, code, message] {
            {
                // The count falls before the closed test, so a dropped message leaves it too.
                const std::lock_guard lock(shared->mutex);
                --shared->pending;
                if (shared->closed || context.isNull())
                    return;
            }
            handler(code, message);
        },
        Qt::QueuedConnection);
}

int UiFrameSink::pending() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->pending;
}

} // namespace lumo::ui::debug
