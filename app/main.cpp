// quarnel-launcher: the game launcher window. It takes no options (but --version); everything it
// needs comes from the resources appended to its own executable.
#include "portable/CarriedPlugins.h"
#include "ui/LauncherMain.h"

int main(int argc, char** argv) {
    quarnel::addCarriedPluginPath();
    return quarnel::runLauncher(argc, argv);
}
