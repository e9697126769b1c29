#pragma once

#include <QString>
#include <QtGlobal>

// Where a stalled transfer was writing, for the reasons that concern the disk.
struct StallPlace {
    QString folder;        // the save folder, as the user chose it
    qint64 freeBytes = -1; // free space on its disk; -1 when unknown
    bool folderWritable = true;
};

// The save folder's disk as it is now.
StallPlace stallPlaceOf(const QString& folder);

// One plain English sentence that tells the user why a transfer stopped, chosen from the
// transfer's last status text (its network error code, HTTP status or file failure).
QString stalledReason(const QString& status, const StallPlace& place);
