#include "app/qt/agents/git_heads.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "app/core/agents/git_head.h"

namespace app {

std::optional<std::string> GitHeads::describe(const std::optional<std::string>& directory) {
    // Relative or missing paths never have a head; no read for them.
    if (!directory || directory->empty() || directory->front() != '/') return std::nullopt;
    const GitHeadCache::Answer answer = cache_.lookup(*directory, GitHeadCache::Clock::now());
    if (answer.startRead) {
        QPointer<GitHeads> self(this);
        QThreadPool::globalInstance()->start([self, dir = *directory] {
            std::optional<std::string> head = GitHead::describe(dir);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, dir, head = std::move(head)] {
                if (self && self->cache_.store(dir, head, GitHeadCache::Clock::now())) emit self->changed();
            }, Qt::QueuedConnection);
        });
    }
    return answer.head;
}

}  // namespace app
