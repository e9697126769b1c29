#pragma once

#include <QString>

// Files that another process is writing. Every writer of an installer (LocalFile) holds an
// exclusive lock on it; on this platform a delete or a truncation ignores that lock, so whoever
// deletes must look first.
enum class RemoveOutcome {
    Removed,
    Missing, // there was no such file
    InUse,   // another writer holds it: left as it is
    Failed,  // the system refused
};

// Deletes the file unless another writer holds it; the check and the delete happen under the
// same lock, so no writer can take the file in between.
RemoveOutcome removeUnlessInUse(const QString& path);
