#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace quarnel {

// One launcher per game folder and player: the first launcher of a folder takes a name on the
// player's session bus made from the folder's canonical path; a second one finds the name taken,
// asks the first to raise its window and ends. Without a session bus every launcher runs on its
// own (the update job's folder lock still keeps two updates apart).
class SingleLauncher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quarnel.Launcher")
  public:
    // `raise` brings this launcher's window to the front when another launcher asks for it.
    explicit SingleLauncher(std::function<void()> raise);
    ~SingleLauncher() override;

    // The bus name of the launcher of `folder` (its canonical path).
    static QString serviceName(const QString& folder);

    // Takes the folder's name. False when another launcher holds it: that one has then been asked
    // to raise its window (whether it did is not waited for beyond the call). True also when
    // there is no session bus.
    bool claim(const QString& folder);

  public slots:
    Q_SCRIPTABLE void Raise();

  private:
    std::function<void()> raise_;
    QString claimed_;
};

}  // namespace quarnel
