#pragma once
// The program-wide password asker: the album asks through it when it opens a protected
// album. The core has none (a protected album then counts as cancelled); the programs
// install the dialog's (InstallDefaultPasswordAsker in services/pass_dlg.h), tests their own.
#include <functional>

#include <QString>

namespace vel {

// (Caption, Label, Password): shows the question with those texts, the answer goes to
// Password; false when the user cancels. Same type as the album's TPasswordAsker.
using TPasswordAsker =
    std::function<bool(const QString& caption, const QString& label, QString& password)>;

void SetDefaultPasswordAsker(TPasswordAsker asker);
const TPasswordAsker& DefaultPasswordAsker();

}  // namespace vel
