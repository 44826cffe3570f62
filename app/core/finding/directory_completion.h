// Completing a directory path typed in "Go to Directory": the folder and the
// filter the typed text names, the rows shown for a folder's entries, and
// the listings themselves, local or over ssh on the workspace's host.
//
// Listings are bounded: at most kMaxListedEntries entries are kept, a remote
// listing is killed with its process group when it runs past its limit, and
// either stops early once its `cancelled` flag is set (a newer keystroke
// wants another folder).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/workspace/remote_host.h"

namespace app {

inline constexpr std::size_t kMaxListedEntries = 10000;
inline constexpr std::size_t kMaxDirectoryRows = 12;
inline constexpr std::chrono::milliseconds kRemoteListingLimit{10000};
inline constexpr const char* kSshProgram = "/usr/bin/ssh";
// Reads the folder from standard input, so the typed text never becomes
// part of a command line; "~" is the remote home.
inline constexpr const char* kRemoteListCommand =
    "sh -c 'read -r d; case $d in \"~\"*) d=\"$HOME${d#\\~}\";; esac; cd \"$d\" && ls -1p'";

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;
    friend bool operator==(const DirectoryEntry&, const DirectoryEntry&) = default;
};

struct DirectoryCandidate {
    std::string id;  // the path
    std::string name;
    std::string path;
    bool isDirectory = false;
};

struct DirectoryQuery {
    std::string folder;
    std::string filter;
    friend bool operator==(const DirectoryQuery&, const DirectoryQuery&) = default;
};

// The folder to list and the filter: the text up to its last "/" and the
// rest; an empty text is the home folder ("~/" remotely). A local "~" is
// expanded; remote text goes to the remote shell as typed.
DirectoryQuery splitDirectoryText(std::string_view label, bool remote, const std::string& home);

// The rows: entries whose name contains the filter (ignoring case),
// directories first, then a name equal to the filter, then file-manager
// order; the first `limit`.
std::vector<DirectoryCandidate> directoryCandidates(const std::string& folder,
                                                    std::string_view filter,
                                                    const std::vector<DirectoryEntry>& entries,
                                                    std::size_t limit = kMaxDirectoryRows);

// The field's text after completing a directory row: the path with the
// local home written "~", and a "/".
std::string completedDirectoryText(const std::string& path, bool remote, const std::string& home);

// The folder's visible entries (no names starting with "."); none when it
// cannot be read.
std::vector<DirectoryEntry> listLocalDirectory(const std::string& folder,
                                               const std::atomic<bool>& cancelled,
                                               std::size_t max = kMaxListedEntries);

// The ssh command line of a remote listing, program first.
std::vector<std::string> remoteListingArguments(const RemoteHost& host,
                                                const std::string& program = kSshProgram);
// "name/" lines are directories; empty lines are dropped.
std::vector<DirectoryEntry> parseRemoteListing(std::string_view output,
                                               std::size_t max = kMaxListedEntries);

// Runs the listing and blocks until it ends, is cancelled or reaches its
// limit; none on any failure.
std::vector<DirectoryEntry> listRemoteDirectory(
    const std::string& folder, const RemoteHost& host, const std::atomic<bool>& cancelled,
    std::chrono::milliseconds limit = kRemoteListingLimit,
    const std::string& program = kSshProgram);

}  // namespace app
