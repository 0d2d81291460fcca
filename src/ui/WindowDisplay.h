#pragma once

#include "engine/ports/Display.h"
#include "engine/ports/DisplayLines.h"

namespace quarnel {

class TMainForm;

// The display set of the update jobs on the foreground window's controls: lblStatus with its tag,
// downloadStatus, speedStatus, file_progress, total_progress, StartBtn and FullCheckBtn. Called on
// the window thread only (the jobs hand every change over). The lines are put into words here, the
// status line in the window's language of that moment; the window's language switch rewords it
// from its tag.
class WindowDisplay : public Display {
  public:
    explicit WindowDisplay(TMainForm& form);

    void setFilePosition(std::int64_t position) override;
    void setFileMax(std::int64_t max) override;
    void setTotalPosition(std::int64_t position) override;
    void setTotalMax(std::int64_t max) override;
    std::int64_t totalPosition() const override;
    std::int64_t totalMax() const override;
    void setStatus(const StatusLine& line) override;
    void setTransfer(const TransferLine& line) override;
    void setRate(const RateLine& line) override;
    void setTransferLabelsVisible(bool visible) override;
    void setButtonsEnabled(bool enabled) override;

    // Puts the transfer line shown now into the words of the window's language again (after a
    // switch of language).
    void reword();

  private:
    TMainForm& form_;
    TransferLine transfer_;
};

}  // namespace quarnel
