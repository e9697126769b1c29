/*
 * Gathers small writes into pieces of a fixed size and passes each full piece to a LocalFile. The
 * first refused piece stops the writer for good: the callback learns how far the file really got,
 * the error is rethrown, and later calls do nothing.
 */
#include "platform/LocalFileWriter.h"

#include <algorithm>
#include <utility>

// Counting starts at the file's current position, so any seek must come before construction.
LocalFileWriter::LocalFileWriter(LocalFile& file, Refused onRefused, qint64 pieceSize)
    : m_file(file), m_onRefused(std::move(onRefused)), m_pieceSize(std::max<qint64>(1, pieceSize)),
      m_fileEnd(file.position()) {}

LocalFileWriter::~LocalFileWriter() {
    try {
        flush();
    } catch (...) { // NOLINT(bugprone-empty-catch): reported through onRefused
    }
}

void LocalFileWriter::write(const char* data, qint64 count) {
    while (count > 0 && !m_refused) {
        if (m_piece.capacity() == 0)
            m_piece.reserve(size_t(m_pieceSize));
        const qint64 room = m_pieceSize - pending();
        const qint64 n = std::min(room, count);
        m_piece.insert(m_piece.end(), data, data + n);
        data += n;
        count -= n;
        if (pending() == m_pieceSize)
            flush();
    }
}

void LocalFileWriter::flush() {
    if (m_piece.empty() || m_refused)
        return;
    try {
        m_file.write(m_piece.data(), pending());
    } catch (const LocalFileError&) {
        // Set before the callback and the rethrow, so the destructor's flush() does not try again.
        m_refused = true;
        qint64 taken = 0;
        try {
            // With m_fileEnd at 5000 and the position now at 5600, 600 bytes of the piece were
            // written.
            taken = std::clamp<qint64>(m_file.position() - m_fileEnd, 0, pending());
        } catch (const LocalFileError&) { // NOLINT(bugprone-empty-catch): then none is counted
        }
        m_fileEnd += taken;
        m_piece.clear();
        if (m_onRefused)
            m_onRefused(m_fileEnd);
        throw;
    }
    m_fileEnd += pending();
    m_piece.clear();
}
