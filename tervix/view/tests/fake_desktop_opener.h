// A fake xdg-open, first on the PATH while the object lives, standing for
// the desktop: it logs each URL it is given on a line of its own in
// "opened", fails (status 3, as xdg-open does when no program handles a
// URL) for URLs with "nothing" in them, and for "browser" stays running as
// a browser started in its place would, leaving its pid in "browser.pid".
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace tervix::testing_support {

class FakeDesktopOpener {
  public:
    FakeDesktopOpener() : path_(qgetenv("PATH")) {
        QFile opener(dir_.filePath(QStringLiteral("xdg-open")));
        if (opener.open(QIODevice::WriteOnly)) opener.write(kScript);
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8() + ":" + path_);
    }
    ~FakeDesktopOpener() { qputenv("PATH", path_); }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    // A file the opener wrote; empty until it has.
    QByteArray read(const char* name) const {
        QFile file(dir_.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

  private:
    static constexpr char kScript[] = R"(#!/bin/sh
printf '%s\n' "$1" >> "$(dirname "$0")/opened"
case "$1" in
  *nothing*) exit 3 ;;
  *browser*) echo $$ > "$(dirname "$0")/browser.pid"; exec sleep 600 ;;
esac
exit 0
)";

    QTemporaryDir dir_;
    QByteArray path_;
};

}  // namespace tervix::testing_support
