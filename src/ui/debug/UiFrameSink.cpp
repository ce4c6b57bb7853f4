#include "ui/debug/UiFrameSink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace lumo::ui::debug {

UiFrameSink::UiFrameSink(QObject* context, Handler handler) : context_(context), handler_(std::move(handler)) {}

UiFrameSink::~UiFrameSink()
{
    release();
}

void UiFrameSink::send(FrameCode code, const FrameMessage& message)
{
    if (QThread::currentThread() == context_->thread()) {
        handler_(code, message);
        return;
    }
    const std::shared_ptr<Shared> shared = shared_;
    auto finished = std::make_shared<bool>(false);
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->released)
            return;
    }
    // The message is copied: a released sender no longer keeps it alive.
    QPointer<QObject> context(context_);
    QMetaObject::invokeMethod(
        context_,
        [shared, finished, context, handler = handler_, code, message] {
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->released || context.isNull()) {
                    *finished = true;
                    shared->done.notify_all();
                    return;
                }
            }
            handler(code, message);
            const std::lock_guard lock(shared->mutex);
            *finished = true;
            shared->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    ++shared->waiting;
    shared->done.wait(lock, [&] { return *finished || shared->released; });
    --shared->waiting;
}

int UiFrameSink::waitingSenders() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->waiting;
}

void UiFrameSink::release()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->released = true;
    shared_->done.notify_all();
}

} // namespace lumo::ui::debug
