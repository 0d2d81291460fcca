#pragma once

#include <QString>
#include <cstdint>

namespace quarnel {

// The display set of an update job: the status line with its tag, the transfer and rate labels,
// the file and total bars and the Start and Full check buttons. The engine calls every method on
// the window thread only (through Handoff::synchronize), so implementations need no locking.
class Display {
  public:
    virtual ~Display() = default;

    virtual void setFilePosition(std::int64_t position) = 0;
    virtual void setFileMax(std::int64_t max) = 0;
    virtual void setTotalPosition(std::int64_t position) = 0;
    virtual void setTotalMax(std::int64_t max) = 0;
    virtual std::int64_t totalPosition() const = 0;
    virtual std::int64_t totalMax() const = 0;

    // The status tag is the id (0 to 14) of the language text shown in the status line, or its
    // negative when that text is a prefix followed by a file path. The window re-reads the status
    // line from it when the language changes.
    virtual void setStatusTag(int tag) = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setTransferText(const QString& text) = 0;
    virtual void setRateText(const QString& text) = 0;
    // Shows or hides the transfer and rate labels together.
    virtual void setTransferLabelsVisible(bool visible) = 0;
    // Enables or disables the Start and Full check buttons together.
    virtual void setButtonsEnabled(bool enabled) = 0;
};

}  // namespace quarnel
