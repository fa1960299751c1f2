#pragma once

#include "app/PasteAuthorship.h"
#include "app/StatisticKind.h"
#include "critique/CritiqueCategory.h"
#include "platform/ui/ObservableObject.h"
#include "themes/AppearanceOverrides.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>

namespace zav {

class UserDefaults;

// The application's user-facing options. Every field notifies observers when it changes.
// The five critique fields are, in order, the fields of a critique setup; the last six are the
// editor appearance overrides in the form the theme resolution reads them.
class AppSettings : public ObservableObject {
    Q_OBJECT
public:
    using ObservableObject::ObservableObject;

    // The process-wide handle to the application's own user defaults, made on first use.
    static UserDefaults& sharedDefaults();

    Observed<bool> quitOnLastWindowClosed{this, "quitOnLastWindowClosed", true};
    Observed<bool> showLineNumbers{this, "showLineNumbers", false};
    Observed<bool> lineWrapping{this, "lineWrapping", true};
    Observed<int> indentSize{this, "indentSize", 4};
    Observed<bool> autoPairEnabled{this, "autoPairEnabled", true};
    Observed<bool> smartPunctuation{this, "smartPunctuation", false};
    Observed<bool> spellChecking{this, "spellChecking", true};
    // A Hunspell dictionary name ("en_GB"); empty: the system's language, else en_US.
    Observed<QString> spellingLanguage{this, "spellingLanguage"};
    Observed<bool> formattingBar{this, "formattingBar", true};
    Observed<bool> showAuthorship{this, "showAuthorship", false};
    Observed<bool> showCritique{this, "showCritique", false};
    Observed<QSet<CritiqueCategory>> critiqueCategories{this, "critiqueCategories"};
    Observed<QStringList> critiqueIgnored{this, "critiqueIgnored"};
    Observed<std::map<QString, CritiqueCategory>> critiqueExtra{this, "critiqueExtra"};
    Observed<int> critiqueLongSentenceWords{this, "critiqueLongSentenceWords", 35};
    Observed<bool> critiqueSparesDialogue{this, "critiqueSparesDialogue", true};
    Observed<PasteAuthorship> pasteAuthorship{this, "pasteAuthorship", PasteAuthorship::ask};
    Observed<QString> authorName{this, "authorName"};
    Observed<bool> codeLineNumbers{this, "codeLineNumbers", false};
    Observed<bool> codeLineWrap{this, "codeLineWrap", false};
    Observed<bool> codeFormatJSON{this, "codeFormatJSON", false};
    Observed<StatisticKind> statisticKind{this, "statisticKind", StatisticKind::words};
    Observed<double> editorFontSize{this, "editorFontSize", 0};
    Observed<double> editorContentWidth{this, "editorContentWidth", 0};
    Observed<QString> editorFontFamily{this, "editorFontFamily"};
    Observed<AppearanceOverrides::Spacing> editorSpacing{this, "editorSpacing", AppearanceOverrides::Spacing::normal};
    Observed<bool> dimSyntax{this, "dimSyntax", false};
    Observed<std::map<QString, QString>> spanColors{this, "spanColors"};
};

} // namespace zav
