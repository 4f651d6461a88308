#include "desktop/messagedispatcher.h"

#include <QThread>

#include <algorithm>

namespace ZAVEzi {

std::int64_t CMessageDispatcher::Send(const DesktopMessage& message)
{
    std::int64_t answer = 0;
    Call([&] { answer = Handle(message); });
    return answer;
}

void CMessageDispatcher::Call(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

bool CMessageDispatcher::IsHandlingFor(const void* sender) const
{
    return sender && std::find(handling_.begin(), handling_.end(), sender) != handling_.end();
}

std::int64_t CMessageDispatcher::Handle(const DesktopMessage& message)
{
    handling_.push_back(message.sender);
    struct Pop {
        std::vector<const void*>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{handling_};
    return HandleMessage(message);
}

} // namespace ZAVEzi

#include "moc_messagedispatcher.cpp"
