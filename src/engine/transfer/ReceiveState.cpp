/*
 * Keeps a request's place in the plan: openEntry() creates the temporary file for the entry at
 * current, and commitEntry() or refuseEntry() ends that entry and moves current on. A digest
 * mismatch is shown and counted without ending the range. Other failures go through stop(), which
 * leaves current at the failed entry.
 */
#include "engine/transfer/ReceiveState.h"

#include <algorithm>

#include "engine/disk/GameDirectory.h"
#include "engine/disk/PlacedFiles.h"

namespace quarnel {

namespace {

// How much of a text answer is kept for the message that shows it.
constexpr qsizetype textLimit = 1024;

}  // namespace

QString receivedText(const char* data, std::size_t length) {
    const qsizetype shown = std::min<qsizetype>(static_cast<qsizetype>(length), textLimit);
    return QString::fromUtf8(data, shown);
}

ReceiveState::ReceiveState(const GameDirectory& f, ReceiveHooks h)
    : folder(f), hooks(std::move(h)) {}

QString ReceiveState::currentPath() const {
    return plan && current < plan->size() ? (*plan)[current].path : QString();
}

bool ReceiveState::openEntry() {
    const File& entry = (*plan)[current];
    // Read before anyOpened is set below: a failed create reports FileInUse until the step has
    // opened a file, FileNotWritten afterwards.
    const bool firstOfStep = !anyOpened;
    std::string rel = entry.diskPath().toUtf8().toStdString();
    if (!newName.isEmpty() && entry.path == newName) {
        rel += ".new";
    }
    auto [folderRel, name] = GameDirectory::splitPath(rel);
    if (const int error = sink.create(folder.openFolder(folderRel, false), name, entry)) {
        Failure failure{firstOfStep ? FailureKind::FileInUse : FailureKind::FileNotWritten};
        failure.path = entry.path;
        failure.systemError = error;
        stop(failure);
        return false;
    }
    entryBytes = 0;
    anyOpened = true;
    if (hooks.entryStarted) {
        hooks.entryStarted(entry, firstOfStep);
    }
    return true;
}

// True also after a mismatch, so the caller can go on; false means stopped is set.
bool ReceiveState::commitEntry() {
    const File& entry = (*plan)[current];
    if (const std::optional<Failure> failure = sink.commit(entry)) {
        if (failure->kind != FailureKind::HashMismatch) {
            stop(*failure);
            return false;
        }
        hooks.notices(*failure);
        ++hashMismatches;
    } else if (hooks.placed && sink.placed() && newName.isEmpty()) {
        hooks.placed->note(entry.path, *sink.placed());
    }
    ++current;
    entryBytes = 0;
    return true;
}

void ReceiveState::refuseEntry() {
    overLength = true;
    // The mismatch's notice; the temporary file goes first.
    hooks.notices(sink.refuse((*plan)[current]));
    ++hashMismatches;
    ++current;
    entryBytes = 0;
}

void ReceiveState::stop(const Failure& failure) {
    stopped = failure;
    hooks.notices(failure);
}

// Decodes the gathered bytes afresh on each call, so a UTF-8 character split between two calls
// comes out whole. With 1000 bytes held and 500 arriving, 1500 are held, 1024 are decoded, and
// false tells that the limit is reached.
bool ReceiveState::keepText(const char* data, std::size_t n) {
    pendingText.append(data, static_cast<qsizetype>(std::min<std::size_t>(n, textLimit)));
    serverText = QString::fromUtf8(pendingText.left(textLimit));
    return pendingText.size() < textLimit;
}

}  // namespace quarnel
