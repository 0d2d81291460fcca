#pragma once

#include <QString>

#include "engine/ports/Display.h"

namespace quarnel {

class TMainForm;

// The display set of the update jobs on the foreground window's controls: lblStatus with its tag,
// downloadStatus, speedStatus, file_progress, total_progress, StartBtn and FullCheckBtn. Called on
// the window thread only (the jobs hand every change over).
//
// A job reads a language text and hands it over a moment later; a language switch in between
// would leave the status line in the old language under a tag that the switch already
// translated. So a status text that is a language text for its tag (or, for a negative tag,
// starts with one) in a language other than the current one is shown in the current language;
// with the same suffix for a negative tag. Any other text is shown as it is.
class WindowDisplay : public Display {
  public:
    explicit WindowDisplay(TMainForm& form);

    void setFilePosition(std::int64_t position) override;
    void setFileMax(std::int64_t max) override;
    void setTotalPosition(std::int64_t position) override;
    void setTotalMax(std::int64_t max) override;
    std::int64_t totalPosition() const override;
    std::int64_t totalMax() const override;
    void setStatusTag(int tag) override;
    void setStatusText(const QString& text) override;
    void setTransferText(const QString& text) override;
    void setRateText(const QString& text) override;
    void setTransferLabelsVisible(bool visible) override;
    void setButtonsEnabled(bool enabled) override;

    // `text` for status tag `tag` in the current language of the window (see above).
    QString currentLanguageText(int tag, const QString& text) const;

  private:
    TMainForm& form_;
};

}  // namespace quarnel
