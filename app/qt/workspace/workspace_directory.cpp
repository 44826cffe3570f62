// "Go to Directory" in the store: a cd typed into the focused shell, or a
// new tab started in the directory.
#include "app/core/finding/go_directory.h"
#include "app/qt/workspace/workspace.h"

namespace app {

std::optional<std::string> Workspace::foregroundProcess(const std::string& block) const {
    auto it = metas_.find(block);
    return it == metas_.end() ? std::nullopt : it->second.foreground;
}

void Workspace::openDirectory(const std::string& path) {
    const std::string session = sessionID_;
    const std::string focused = tab().focus;
    const SessionSnapshot* current = currentSession();
    const bool remote = current && current->remote;

    bool shellPane = false;
    if (auto entry = metas_.find(focused); !focused.empty() && entry != metas_.end()) {
        const std::optional<std::string> process = foregroundProcess(focused);
        shellPane = entry->second.program == Program(Program::Kind::shell) && process && isKnownShell(*process);
    }
    const GoDirectory plan = planGoDirectory(path, remote, home_, shellPane);
    switch (plan.action) {
        case GoDirectory::Action::refuse:
            // A notice, shown anew by every refusal: a lasting error line
            // that already says the same changes nothing the person can see.
            showNotice(plan.text);
            return;
        case GoDirectory::Action::type: {
            Msg input;
            input.type = "input";
            input.terminal = focused;
            input.data = plan.text;
            daemon_.send(input);
            return;
        }
        case GoDirectory::Action::newTab:
            createTab(session, plan.text);
            return;
    }
}

}  // namespace app
