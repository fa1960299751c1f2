#include "EditorWindow.h"

#include "DeferredLexicalTagger.h"
#include "TextChangeMap.h"

#include "authorship/AuthorshipPastePill.h"
#include "authorship/AuthorshipTracker.h"
#include "authorship/MarkdownAnnotations.h"
#include "critique/CritiqueChecker.h"
#include "critique/CritiqueList.h"
#include "platform/language/Cld2LanguageRecognizer.h"
#include "platform/language/IcuSentenceTokenizer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/KeyWindow.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/quicklook/QuickLookHost.h"
#include "platform/spelling/SpellChecker.h"
#include "platform/text/ContinuousSpelling.h"
#include "preview/PreviewThemeSelection.h"
#include "export/PageColors.h"
#include "markdown/CodeHighlighter.h"
#include "markdown/CodeHighlighterStartup.h"
#include "preview/QuickLookVault.h"
#include "preview/WikiEmbedLoader.h"
#include "render/ImageLoader.h"
#include "render/MermaidRenderer.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace zav {

namespace {

// The permission bits of the file itself: the "user" flags describe what this process may do
// (everything, for root) and would add the owner's write bit back to a read-only note.
QFileDevice::Permissions filePermissions(const QString& path)
{
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFile::permissions(path) & own;
}

// Finds the note a wiki embed names among the notes beside this one, listing the folder again
// only when it has changed, so a note made while the window is open is found.
WikiEmbedLoader::Resolver noteResolver(const QString& folder)
{
    struct Listing {
        QDateTime changed;
        std::optional<QuickLookVault> notes;
    };
    return [folder, listing = std::make_shared<Listing>()](const QString& target) {
        const QDateTime changed = QFileInfo(folder).lastModified();
        if (!listing->notes || changed != listing->changed) {
            listing->notes.emplace(QUrl::fromLocalFile(folder + QLatin1Char('/')));
            listing->changed = changed;
        }
        return listing->notes->resolve(target);
    };
}

// A fenced block with a language, which the code highlighter colours.
bool hasHighlightedCode(const QString& text)
{
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(?:`{3,}|~{3,})[ \\t]*[^\\s`~]"),
        QRegularExpression::MultilineOption);
    return fence.match(text).hasMatch();
}

} // namespace

EditorWindow::EditorWindow(const QString& path, QWidget* parent, AppSettings* settings)
    : QMainWindow(parent)
    , path_(QFileInfo(path).absoluteFilePath())
    , settings_(settings ? settings : &ownSettings_)
    , scroll_(new EditorScrollView(this))
    , view_(new MarkdownTextView(scroll_))
    , coordinator_(std::make_unique<MarkdownEditorView::Coordinator>())
{
    scroll_->setTextView(view_);
    setCentralWidget(scroll_);
    updateTitle();
    view_->documentBaseURL = QUrl::fromLocalFile(noteFolder());
    view_->setTextContainerInset(QSizeF(24, 16));
    // Wiki links complete with the names of the notes beside this one.
    view_->wikiCandidates = [this] {
        QStringList names;
        const QStringList notes = QDir(noteFolder()).entryList({QStringLiteral("*.md"), QStringLiteral("*.markdown")}, QDir::Files, QDir::Name);
        for (const QString& note : notes)
            names << QFileInfo(note).completeBaseName();
        return names;
    };
    wireCoordinator();
    keepMenuChoices();

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* saveAction = file->addAction(QStringLiteral("&Save"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, [this] {
        QString error;
        if (save(&error))
            statusBar()->showMessage(QStringLiteral("Saved"), 2000);
        else
            statusBar()->showMessage(error);
    });
    QAction* saveAsAction = file->addAction(QStringLiteral("Save &As…"));
    saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(saveAsAction, &QAction::triggered, this, [this] { saveAsChosenPath(); });
    file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* find = edit->addAction(QStringLiteral("&Find…"));
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] { scroll_->setFindBarVisible(true); });
    edit->addSeparator();
    QAction* spellingAction = edit->addAction(QStringLiteral("Check &Spelling While Typing"));
    spellingAction->setCheckable(true);
    spellingAction->setChecked(settings_->spellChecking);
    connect(spellingAction, &QAction::toggled, this, [this](bool on) { settings_->spellChecking.set(on); });
    QAction* smartAction = edit->addAction(QStringLiteral("Smart &Quotes and Dashes"));
    smartAction->setCheckable(true);
    smartAction->setChecked(settings_->smartPunctuation);
    connect(smartAction, &QAction::toggled, this, [this](bool on) { settings_->smartPunctuation.set(on); });
    connect(settings_, &ObservableObject::fieldChanged, this, [=, this] {
        spellingAction->setChecked(settings_->spellChecking);
        smartAction->setChecked(settings_->smartPunctuation);
    });
    scroll_->onFindBarClosed = [this] {
        // A table's grid marks the match only while the bar is open; the text keeps it selected.
        tables_->showFound(std::nullopt);
        view_->setFocus();
    };

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    sourceModeAction_ = viewMenu->addAction(QStringLiteral("&Source Mode"));
    sourceModeAction_->setCheckable(true);
    sourceModeAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(sourceModeAction_, &QAction::toggled, this,
        [this](bool source) { setMode(source ? EditorMode::source : EditorMode::preview); });
    wireWritingModes(*viewMenu);
    wireChrome();
    makeFormatMenu();
    wireContextMenuKey();

    keepNeverFlagged();
    connect(settings_, &ObservableObject::fieldChanged, this, [this] {
        applySettings();
        coordinator_->restyle(false);
        relayoutPreviews();
    });
    applySettings();
    applyTheme();
}

EditorWindow::~EditorWindow()
{
    // The table widgets' reports would find the window half gone.
    tables_->onCellEditorChange = nullptr;
    // The floating controls go before the coordinator that calls them.
    coordinator_->formattingBar = nullptr;
    coordinator_->wikiPeek = nullptr;
    coordinator_->controller = nullptr;
    // The coordinator lets go of the view before the view goes.
    coordinator_.reset();
}

void EditorWindow::wireCoordinator()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    c.text.get = [this] { return view_->string(); };
    c.text.set = [this](const QString&) { updateTitle(); };
    c.documentBaseURL = view_->documentBaseURL;
    c.authorshipTracker = std::make_unique<AuthorshipTracker>(Authorship(), *view_);
    c.authorshipPainter.isEnabled = true;
    c.critiquePainter.isEnabled = true;
    QPointer<MarkdownEditorView::Coordinator> weak(&c);
    // The tagger's lexicon is read on a worker thread while the note opens.
    NaturalLanguage language{std::make_shared<Cld2LanguageRecognizer>(), std::make_shared<IcuSentenceTokenizer>(),
        std::make_shared<DeferredLexicalTagger>()};
    c.critiqueChecker = std::make_unique<CritiqueChecker>(CritiqueSetup{},
        [](const QString& language) { return CritiqueList::shipped(language); }, 1.0,
        [weak] {
            if (weak)
                weak->repaintOverlays();
        },
        std::move(language));
    // A relative link to another note opens that note in a window of its own.
    c.onOpenNote = [this](const QUrl& note) { openNoteWindow(note); };
    // Previews: a picture that arrives after its paragraph was laid out lays that paragraph
    // out again, else its placeholder would stay until the next edit. Tables of a long note are
    // many; their layouts are kept for as many as a few screens show.
    constexpr std::int64_t tableLayoutCapacity = 256;
    constexpr qint64 imageCacheBytes = 256 * 1024 * 1024;
    c.tableLayouts.layouts = decltype(c.tableLayouts.layouts)(tableLayoutCapacity);
    auto* images = new ImageLoader(imageCacheBytes, this);
    c.imageLoader = images;
    images->onLoad = [weak](const QUrl& url) {
        if (!weak)
            return;
        std::vector<TextRange> ranges;
        for (const BlockPreview& preview : weak->blockPreviews)
            if (const auto* image = std::get_if<ImagePreview>(&preview.kind))
                if (ImageLoader::resolve(image->source, weak->documentBaseURL) == url)
                    ranges.push_back(preview.anchorRange);
        if (!ranges.empty())
            weak->invalidatePreviewLayout(ranges);
    };
    // Diagrams are drawn on a hidden web page, started with the first diagram; embedded notes are
    // read from the notes beside this one. Each report lays out again only the paragraphs whose
    // diagram or note has come.
    auto* diagrams = new MermaidRenderer(MermaidRenderer::Draw{}, this);
    c.mermaidRenderer = diagrams;
    diagrams->onRender = [weak] {
        if (weak)
            weak->diagramsDidRender();
    };
    makeEmbedLoader();
    c.install(*view_);
    c.observeStorage();
    // The highlighter's engine (about 20 MB and 80 ms to start) waits until coloured code shows;
    // a pause in typing or scrolling is the idle turn that starts it.
    if (!CodeHighlighter::isStarted())
        CodeHighlighter::holdStart(true);
    highlighterStart_ = new QTimer(this);
    highlighterStart_->setSingleShot(true);
    highlighterStart_->setInterval(250);
    connect(highlighterStart_, &QTimer::timeout, this, [this] { startHighlighterIfCodeShows(); });
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleHighlighterStart(); });
    connect(view_, &TextView::textChanged, this, [this] { scheduleHighlighterStart(); });
    // Long code the highlighter has not seen shows uncoloured at first instead of holding up
    // the window; catch-up colours it when the highlight lands.
    c.styler.defersHighlights = true;
    c.styler.onHighlightsLanded = [weak] {
        if (weak)
            weak->scheduleCatchUp();
    };
    // Tables become live widgets over their previews in preview mode.
    tables_ = std::make_unique<TableWidgetHost>();
    c.installTableWidgets(*tables_);
    // Text typed into a cell is a change of the note before it is written into it.
    tables_->onCellEditorChange = [this] { updateTitle(); };
    c.pastePill = std::make_unique<AuthorshipPastePill>(c.theme);
    view_->onPasteToAsk = [this](TextRange pasted) {
        if (coordinator_->pastePill)
            coordinator_->pastePill->show(*view_, pasted);
    };
    // The view follows the caret: typing at the bottom of the window scrolls the new text in.
    connect(view_, &TextView::textChanged, this, [this] {
        if (!coordinator_->isUpdatingFromCode && view_->hasFocus())
            view_->scrollRangeToVisible({view_->selectedRange().location, 0});
    });
}

void EditorWindow::makeEmbedLoader()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    QPointer<MarkdownEditorView::Coordinator> weak(&c);
    const QString folder = noteFolder();
    auto* embeds = new WikiEmbedLoader(QUrl::fromLocalFile(folder), this);
    // The loader before goes once the coordinator no longer names it.
    WikiEmbedLoader* previous = c.embedLoader;
    c.embedLoader = embeds;
    if (previous)
        previous->deleteLater();
    embeds->mermaidRenderer = c.mermaidRenderer;
    embeds->resolve = noteResolver(folder);
    embeds->onLoad = [weak] {
        if (weak)
            weak->embedsDidLoad();
    };
}

void EditorWindow::wireWritingModes(QMenu& viewMenu)
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    c.focus = &focus_;
    c.typewriter = &typewriter_;
    ruler_ = new LineNumberRulerView(*view_);
    ruler_->hide();
    c.ruler = ruler_;

    viewMenu.addSeparator();
    const auto addToggle = [&](const QString& title, const QKeySequence& shortcut, bool on,
                               std::function<void(bool)> set) {
        QAction* action = viewMenu.addAction(title);
        action->setCheckable(true);
        action->setChecked(on);
        action->setShortcut(shortcut);
        connect(action, &QAction::toggled, this, std::move(set));
        return action;
    };
    QAction* focusAction = addToggle(QStringLiteral("&Focus Mode"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        editorState_.focusMode, [this](bool on) { editorState_.focusMode.set(on); });
    QAction* typewriterAction = addToggle(QStringLiteral("&Typewriter Mode"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), editorState_.typewriterMode,
        [this](bool on) { editorState_.typewriterMode.set(on); });
    QAction* numbersAction = addToggle(QStringLiteral("&Line Numbers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
        settings_->showLineNumbers, [this](bool on) { settings_->showLineNumbers.set(on); });
    // Off by default: pretty-printing rewrites the user's text once the caret leaves a block.
    QAction* formatJSONAction = addToggle(QStringLiteral("Format &JSON Blocks"), QKeySequence(),
        settings_->codeFormatJSON, [this](bool on) { settings_->codeFormatJSON.set(on); });
    // The menu shows the state however it was changed.
    connect(&editorState_, &ObservableObject::fieldChanged, this, [=, this] {
        focusAction->setChecked(editorState_.focusMode);
        typewriterAction->setChecked(editorState_.typewriterMode);
        applyWritingModes();
    });
    connect(settings_, &ObservableObject::fieldChanged, this,
        [=, this] {
            numbersAction->setChecked(settings_->showLineNumbers);
            formatJSONAction->setChecked(settings_->codeFormatJSON);
        });
}

void EditorWindow::applyWritingModes()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    c.setFocusEnabled(editorState_.focusMode);
    c.setTypewriterEnabled(editorState_.typewriterMode);
    if (!ruler_ || ruler_->isHidden() == !c.showLineNumbers)
        return;
    ruler_->setVisible(c.showLineNumbers);
    c.updateRulerLineStarts(view_->string());
}

void EditorWindow::keepNeverFlagged()
{
    // A phrase the writer chose never to see flagged goes into the settings, which every setup
    // the critique gets is made from; else the next change of any setting would bring it back.
    coordinator_->onNeverFlag = [this](const QString& phrase) {
        QStringList ignored = settings_->critiqueIgnored;
        if (ignored.contains(phrase))
            return;
        ignored.append(phrase);
        settings_->critiqueIgnored.set(ignored);
    };
    if (settings_ != &ownSettings_)
        return;
    // The window's own settings keep that list in the application's user defaults, so it
    // outlives the window and the program.
    UserDefaults& defaults = AppSettings::sharedDefaults();
    ownSettings_.critiqueIgnored.set(defaults.value(ownSettings_.critiqueIgnored.name()).toStringList());
    connect(&ownSettings_, &ObservableObject::fieldChanged, this, [this](const QString& field) {
        if (field != QLatin1String(ownSettings_.critiqueIgnored.name()))
            return;
        UserDefaults& defaults = AppSettings::sharedDefaults();
        defaults.setValue(field, ownSettings_.critiqueIgnored.get());
        defaults.sync();
    });
}

void EditorWindow::applySettings()
{
    MarkdownEditorView::Coordinator& c = *coordinator_;
    const AppSettings& s = *settings_;
    c.indentSize = std::max(1, s.indentSize.get());
    c.autoPairEnabled = s.autoPairEnabled;
    c.smartPunctuation = s.smartPunctuation;
    c.showLineNumbers = s.showLineNumbers;
    c.lineWrapping = s.lineWrapping;
    c.styler.codeOptions = CodeBlockOptions{s.codeLineNumbers, s.codeLineWrap, s.codeFormatJSON};
    view_->pasteAuthorship = s.pasteAuthorship;
    CritiqueSetup setup;
    // No choice made yet: every category is examined.
    for (CritiqueCategory category : s.critiqueCategories.get())
        setup.categories.insert(category);
    if (setup.categories.empty())
        setup.categories.insert(CritiqueCategoryValues::allCases.begin(), CritiqueCategoryValues::allCases.end());
    setup.ignored = s.critiqueIgnored;
    setup.extra = s.critiqueExtra;
    setup.longSentenceWords = s.critiqueLongSentenceWords;
    setup.sparesDialogue = s.critiqueSparesDialogue;
    if (!(setup == c.critiqueSetup)) {
        c.critiqueSetup = setup;
        if (c.critiqueChecker)
            c.critiqueChecker->setSetup(setup);
    }
    applyWritingModes();
    applyTypingServices();
}

void EditorWindow::applyTypingServices()
{
    const AppSettings& s = *settings_;
    if (s.spellChecking && spellingLanguage_ != s.spellingLanguage.get()) {
        spellingLanguage_ = s.spellingLanguage.get();
        // The dictionary loads in a turn of its own, after the window has shown the note.
        QTimer::singleShot(0, this, [this, language = *spellingLanguage_] {
            if (spellingLanguage_ != language)
                return;
            SpellChecker::Options options;
            options.language = language;
            view_->spelling().setChecker(std::make_shared<SpellChecker>(options));
        });
    }
    view_->spelling().setEnabled(s.spellChecking);
    // Inside code the coordinator turns them off again as the caret moves.
    const bool substitute = s.smartPunctuation && !coordinator_->isInCodeOrCodeSpan(view_->selectedRange().location);
    view_->automaticQuoteSubstitution = substitute;
    view_->automaticDashSubstitution = substitute;
}

void EditorWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

void EditorWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    relayoutPreviews();
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    // Whether the keys were this window's is seen before a question about unsaved changes takes them.
    const bool hadKeys = isActiveWindow();
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // The keys go back to the window this one was opened from, as they would on a desktop whose
    // window manager hands them on; without one they would go nowhere.
    if (hadKeys && opener_)
        KeyWindow::takeBack(opener_);
}

bool EditorWindow::mayClose()
{
    if (!isModified())
        return true;
    const QMessageBox::StandardButton answer = KeyWindow::afterQuestion(this, [this] {
        return askToSave ? askToSave()
            : QMessageBox::question(this, QStringLiteral("zav-edit"),
                  QStringLiteral("Do you want to save the changes you made to %1?").arg(QFileInfo(path_).fileName()),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    });
    if (answer == QMessageBox::Discard)
        return true;
    if (answer == QMessageBox::Save) {
        QString error;
        if (save(&error))
            return true;
        // The text stays in the window, so nothing is lost while the person finds another place.
        showSaveErrorOf(error);
    }
    return false;
}

bool EditorWindow::open(QString* error)
{
    // A note is started by naming it: nothing is written until the first save. A link that
    // leads nowhere is no new note (a save would write wherever it points).
    const QFileInfo info(path_);
    const bool isNew = !info.exists() && !info.isSymLink() && info.absoluteDir().exists();
    std::optional<NoteFile::Contents> contents = NoteFile::Contents{};
    if (!isNew) {
        QString reason;
        const std::optional<QByteArray> bytes = NoteFile::readBytes(path_, &reason);
        if (!bytes) {
            *error = QStringLiteral("cannot read %1: %2").arg(path_, reason);
            return false;
        }
        // Notes are UTF-8; anything else would be written back altered, so it is not opened.
        contents = NoteFile::decode(*bytes);
        if (!contents) {
            *error = QStringLiteral("cannot open %1: it is not UTF-8 text").arg(path_);
            return false;
        }
    }
    format_ = contents->format;
    diskStamp_ = contents->stamp;
    keptOverStamp_.reset();
    const QString& text = contents->text;
    const MarkdownAnnotations::Split split = MarkdownAnnotations::split(text);
    annotationTail_ = text.mid(split.body.size());
    MarkdownEditorView::Coordinator& c = *coordinator_;
    c.isUpdatingFromCode = true;
    view_->setPlainText(split.body);
    view_->setSelectedRange({0, 0});
    c.isUpdatingFromCode = false;
    if (c.authorshipTracker)
        c.authorshipTracker->reset(Authorship());
    savedText_ = SavedText::of(split.body);
    // The code highlighter's start-up (about 80 ms and 20 MB) belongs to opening a note with
    // code in its first screen, not to its first keystroke; code further down waits for it
    // until it comes near the window (a note without code never pays for it unless code is typed).
    if (CodeHighlighter::isStartHeld()) {
        const std::optional<TextRange> near = c.nearViewportRange();
        // Before the window is laid out, the first screen is taken to be a generous 8K units.
        const qsizetype firstScreen = near ? near->end() : 8192;
        if (hasHighlightedCode(split.body.left(firstScreen))) {
            CodeHighlighter::holdStart(false);
            MarkdownSyntaxStyler::warmUp();
        }
    } else if (hasHighlightedCode(split.body)) {
        MarkdownSyntaxStyler::warmUp();
    }
    c.restyle(false);
    updateTitle();
    scheduleHighlighterStart();
    watchNote();
    return true;
}

void EditorWindow::scheduleHighlighterStart()
{
    if (CodeHighlighter::isStartHeld() && highlighterStart_)
        highlighterStart_->start();
}

void EditorWindow::startHighlighterIfCodeShows()
{
    MarkdownSyntaxStyler& styler = coordinator_->styler;
    if (CodeHighlighter::isStartHeld()) {
        const std::optional<TextRange> near = coordinator_->nearViewportRange();
        if (!near || !styler.holdsUncolouredCodeIn(*near))
            return;
        CodeHighlighter::holdStart(false);
        MarkdownSyntaxStyler::warmUp();
    }
    // Only the blocks holding the code styled meanwhile are styled again, by catch-up: a restyle
    // of the whole note here would come between what the window is doing (a find's reveal, a
    // table's widget) at this idle turn.
    styler.colourHeldCode();
}

bool EditorWindow::save(QString* error)
{
    // What a table cell's editor holds is part of the note the person sees.
    if (tables_)
        tables_->commitEditingCells();
    const QString text = view_->string();
    // What another program wrote since the note was last read or written is never lost unasked;
    // a note deleted on disk is written again.
    const NoteFile::Stamp onDisk = NoteFile::stampOf(path_);
    if (onDisk.exists && onDisk != diskStamp_) {
        // This is the one question about the change: the wait for a still note that ends while
        // it is open asks nothing (the window looks at the note again once it is answered).
        askingAboutDiskChange_ = true;
        const bool overwrite = KeyWindow::afterQuestion(this, [this] {
            return askToOverwrite ? askToOverwrite()
                : QMessageBox::warning(this, QStringLiteral("zav-edit"),
                      QStringLiteral("%1 changed on disk since it was opened or saved. Write over it with this window's text?")
                          .arg(QFileInfo(path_).fileName()),
                      QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Cancel)
                    == QMessageBox::Save;
        });
        askingAboutDiskChange_ = false;
        diskChangeReported();
        if (!overwrite) {
            // A window with changes keeps its text over the change, as if kept at the reload
            // question; an unchanged one takes it from disk once the note is still.
            if (isModified())
                keptOverStamp_ = onDisk;
            *error = QStringLiteral("%1 changed on disk; not saved").arg(path_);
            return false;
        }
    }
    // A note made read-only is kept from a save by mistake (root could write it): the first save
    // is refused with a message, the next one writes it and leaves it read-only.
    const bool exists = QFileInfo::exists(path_);
    const QFileDevice::Permissions permissions = exists ? filePermissions(path_) : QFileDevice::Permissions();
    const bool readOnly = exists && !(permissions & QFileDevice::WriteOwner);
    if (readOnly && !readOnlyRefused_) {
        readOnlyRefused_ = true;
        *error = QStringLiteral("%1 is read-only; save again to write it anyway").arg(path_);
        return false;
    }
    readOnlyRefused_ = false;
    // The atomic save writes a new file in the note's place; it takes over the note's permissions
    // (the owner may write it while it is made, so the save works for the owner of a read-only note).
    if (readOnly)
        QFile::setPermissions(path_, permissions | QFileDevice::WriteOwner);
    const auto restorePermissions = [&] {
        if (exists)
            QFile::setPermissions(path_, permissions);
    };
    const std::optional<NoteFile::Stamp> written = NoteFile::write(path_, format_, {text, annotationTail_}, error);
    restorePermissions();
    if (!written)
        return false;
    diskStamp_ = *written;
    didSave(text);
    return true;
}

void EditorWindow::didSave(const QString& text)
{
    savedText_ = SavedText::of(text);
    updateTitle();
    // The saved state is an undo boundary.
    NotificationCenter::shared().post(MarkdownTextView::documentDidSaveNotification, text);
    if (!screenshotOnSave.isEmpty()) {
        // Written whole or not at all, so a reader never sees half a picture.
        QSaveFile shot(screenshotOnSave);
        if (shot.open(QIODevice::WriteOnly) && grab().save(&shot, "PNG"))
            shot.commit();
    }
}

bool EditorWindow::saveAs(const QString& path, QString* error)
{
    if (tables_)
        tables_->commitEditingCells();
    const QFileInfo target(QFileInfo(path).absoluteFilePath());
    // The note's own file under another spelling (a link, "..", a second slash) is this note:
    // it is saved as this note, with its permissions and its read-only question.
    const QString canonicalNote = QFileInfo(path_).canonicalFilePath();
    const QString canonicalTarget = target.exists()
        ? target.canonicalFilePath()
        : QFileInfo(target.absolutePath()).canonicalFilePath() + QLatin1Char('/') + target.fileName();
    if (target.absoluteFilePath() == path_ || (!canonicalNote.isEmpty() && canonicalTarget == canonicalNote))
        return save(error);
    if (target.isDir()) {
        *error = QStringLiteral("cannot write %1: it is a folder").arg(target.absoluteFilePath());
        return false;
    }
    if (target.exists() && !(filePermissions(target.absoluteFilePath()) & QFileDevice::WriteOwner)) {
        *error = QStringLiteral("%1 is read-only; choose another place").arg(target.absoluteFilePath());
        return false;
    }
    const QString text = view_->string();
    const std::optional<NoteFile::Stamp> written
        = NoteFile::write(target.absoluteFilePath(), format_, {text, annotationTail_}, error);
    if (!written)
        return false;
    const QString previousFolder = noteFolder();
    path_ = target.absoluteFilePath();
    diskStamp_ = *written;
    readOnlyRefused_ = false;
    watchNote();
    if (noteFolder() != previousFolder)
        followNoteFolder();
    controller_.exportContext.title = QFileInfo(path_).completeBaseName();
    didSave(text);
    return true;
}

void EditorWindow::saveAsChosenPath()
{
    const QString chosen = KeyWindow::afterQuestion(this, [this] {
        return askSaveAsPath ? askSaveAsPath()
            : QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), path_,
                  QStringLiteral("Markdown (*.md *.markdown);;All files (*)"));
    });
    if (chosen.isEmpty())
        return;
    QString error;
    if (saveAs(chosen, &error)) {
        statusBar()->showMessage(QStringLiteral("Saved"), 2000);
        return;
    }
    showSaveErrorOf(error);
}

void EditorWindow::showSaveErrorOf(const QString& error)
{
    KeyWindow::afterQuestion(this, [&] {
        if (showSaveError)
            showSaveError(error);
        else
            QMessageBox::warning(this, QStringLiteral("zav-edit"), error);
    });
}

void EditorWindow::watchNote()
{
    keptOverStamp_.reset();
    // A report still queued when the window goes finds it gone.
    watcher_ = std::make_unique<DocumentWatcher>(path_, [window = QPointer<EditorWindow>(this)] {
        if (window)
            window->diskChangeReported();
    });
}

void EditorWindow::diskChangeReported()
{
    ++diskChangeReports_;
    if (awaitingStillNote_)
        return;
    awaitingStillNote_ = true;
    awaitStillNote();
}

void EditorWindow::awaitStillNote()
{
    // Long enough for a shell's pieces and a copy's blocks, short enough to seem at once.
    constexpr std::chrono::milliseconds stillFor(400);
    const quint64 reports = diskChangeReports_;
    const NoteFile::SizeAndTime seen = NoteFile::sizeAndTimeOf(path_);
    scheduler->after(stillFor, [window = QPointer<EditorWindow>(this), reports, seen] {
        if (!window)
            return;
        if (window->diskChangeReports_ != reports || NoteFile::sizeAndTimeOf(window->path_) != seen) {
            window->awaitStillNote();
            return;
        }
        window->awaitingStillNote_ = false;
        window->noteChangedOnDisk();
    });
}

void EditorWindow::noteChangedOnDisk()
{
    // Reports that come while the writer is asked (whether to reload, or by Save whether to write
    // over the change) are looked at once the question is answered.
    if (askingAboutDiskChange_)
        return;
    const QString name = QFileInfo(path_).fileName();
    NoteFile::Stamp stamp = NoteFile::stampOf(path_);
    if (!stamp.exists) {
        // The window's text stays, and a save writes the note again.
        if (diskStamp_.exists && !QFileInfo::exists(path_)) {
            statusBar()->showMessage(QStringLiteral("%1 is gone from disk; Save writes it again").arg(name));
            noteGoneReported_ = true;
        }
        return;
    }
    if (noteGoneReported_) {
        noteGoneReported_ = false;
        statusBar()->clearMessage();
    }
    // Most reports are the window's own saves, or changes of other files in the folder.
    if (stamp == diskStamp_ || stamp == keptOverStamp_)
        return;
    const std::optional<QByteArray> bytes = NoteFile::readBytes(path_);
    if (!bytes)
        return;
    stamp = NoteFile::Stamp::of(*bytes);
    const std::optional<NoteFile::Contents> contents = NoteFile::decode(*bytes);
    if (!contents) {
        keptOverStamp_ = stamp;
        showKeptTextMessage(QStringLiteral("%1 changed on disk and is not UTF-8 text; the window keeps its text").arg(name));
        return;
    }
    if (!isModified()) {
        reload(*contents);
        return;
    }
    askingAboutDiskChange_ = true;
    const bool reloads = KeyWindow::afterQuestion(this, [&] {
        if (askToReload)
            return askToReload();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("zav-edit"),
            QStringLiteral("%1 changed on disk. Reload it and lose the changes made in this window, or keep this window's text?").arg(name),
            QMessageBox::NoButton, this);
        const QPushButton* reloadButton = box.addButton(QStringLiteral("Reload"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Keep This Window's Text"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == reloadButton;
    });
    askingAboutDiskChange_ = false;
    if (reloads) {
        reload(*contents);
    } else {
        // A save still asks before it writes over the change.
        keptOverStamp_ = stamp;
        showKeptTextMessage(QStringLiteral("%1 changed on disk; the window keeps its text").arg(name));
    }
    // The file may have changed again while the question was open.
    diskChangeReported();
}

void EditorWindow::showKeptTextMessage(const QString& message)
{
    keptTextMessage_ = message;
    statusBar()->showMessage(message);
}

void EditorWindow::reload(const NoteFile::Contents& contents)
{
    const MarkdownAnnotations::Split split = MarkdownAnnotations::split(contents.text);
    const QString& body = split.body;
    const QString& old = view_->string();
    // Only the stretch that differs is replaced: the text around it keeps its styling and
    // layout, and the caret and the scroll stay where they were.
    const qsizetype most = std::min(old.size(), body.size());
    qsizetype prefix = 0;
    while (prefix < most && old[prefix] == body[prefix])
        ++prefix;
    if (prefix > 0 && old[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < most - prefix && old[old.size() - 1 - suffix] == body[body.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && old[old.size() - suffix].isLowSurrogate())
        --suffix;
    const TextRange replaced{prefix, old.size() - prefix - suffix};
    const QString replacement = body.mid(prefix, body.size() - prefix - suffix);
    // Cells selected in a table's grid: the edit's reveal of the text's caret may scroll their
    // widget away, which gives the caret back to the text.
    const std::optional<TableWidgetHost::SelectedCells> cells = tables_->selectedCells();
    // The note as it is on disk wins: what a cell's editor holds is the window's change, which
    // the writer let go (or there was none), and written later it would undo the change on disk.
    tables_->dropEditingCells();
    if (replaced.length > 0 || !replacement.isEmpty()) {
        // The caret, the selection and the line at the top go with their text, however many
        // places changed around them.
        const TextChangeMap changes(old, body);
        const auto follow = [&](qsizetype at) { return changes.map(at); };
        const TextRange selection = view_->selectedRange();
        // The paragraph at the top of the window stays where it is shown: pixels would not do,
        // since the edit's reveal lays out paragraphs whose heights were guessed.
        const TextLayoutManager& layout = view_->layoutManager();
        const double viewTop = view_->documentOffset().y();
        const qsizetype topParagraph = layout.paragraphCount() > 0 ? layout.paragraphIndexAtY(std::max(0.0, viewTop)) : -1;
        const qsizetype anchor = topParagraph >= 0 ? layout.paragraphRange(topParagraph).location : 0;
        const double anchorShownAt = topParagraph >= 0 ? layout.paragraphTop(topParagraph) - viewTop : 0;
        // One undo step of its own, neither joined to the typing before it nor to what follows.
        view_->breakUndoCoalescing();
        if (!view_->replaceCharacters(replaced, AttributedString(replacement, view_->typingAttributes()),
                TextUndoRecorder::Kind::other, QStringLiteral("Reload")))
            return;
        view_->breakUndoCoalescing();
        // With a cell selected the writer is at its table, not at the text's old caret or
        // selection, which may be far away: the text's caret goes where the table stands, with
        // nothing selected, so that neither the edit's reveal nor a key can reach that old place.
        const qsizetype start = cells ? std::min(follow(cells->key), view_->string().size()) : follow(selection.location);
        view_->setSelectedRange({start, cells ? 0 : follow(selection.end()) - start});
        TextLayoutManager& after = view_->layoutManager();
        if (topParagraph >= 0 && after.paragraphCount() > 0) {
            const qsizetype moved = std::min(follow(anchor), view_->string().size());
            after.ensureLayout(TextRange{moved, 0});
            const double shownAt = after.paragraphTop(after.paragraphIndexForOffset(moved)) - view_->documentOffset().y();
            QScrollBar* bar = view_->verticalScrollBar();
            bar->setValue(std::max(0, bar->value() + int(std::lround(shownAt - anchorShownAt))));
        }
        // The same cells of the same table are selected again, so what is typed next goes there;
        // when the table is gone, the caret is in the text and in view.
        if (cells && !tables_->selectCells(follow(cells->key), cells->range, cells->editing)) {
            // The table is gone (or out of reach): the caret stays where it stood, outside any
            // table's hidden source.
            coordinator_->moveCaretOutOfHiddenTables();
            if (!tables_->selectedCells()) {
                view_->setFocus(Qt::OtherFocusReason);
                view_->scrollRangeToVisible({view_->selectedRange().location, 0});
            }
        }
    } else if (cells && cells->editing) {
        // The editor opens again on the cell's text.
        tables_->selectCells(cells->key, cells->range, true);
    }
    format_ = contents.format;
    diskStamp_ = contents.stamp;
    keptOverStamp_.reset();
    // The window holds the note from disk now; a message that still says otherwise goes.
    if (!keptTextMessage_.isEmpty() && statusBar()->currentMessage() == keptTextMessage_)
        statusBar()->clearMessage();
    keptTextMessage_.clear();
    annotationTail_ = contents.text.mid(body.size());
    savedText_ = SavedText::of(body);
    updateTitle();
}

QString EditorWindow::noteFolder() const
{
    return QFileInfo(path_).absolutePath();
}

void EditorWindow::followNoteFolder()
{
    const QUrl folder = QUrl::fromLocalFile(noteFolder());
    view_->documentBaseURL = folder;
    coordinator_->documentBaseURL = folder;
    controller_.exportContext.baseURL = folder;
    makeEmbedLoader();
    makeWikiPeek();
    // Relative pictures and embedded notes are looked up again beside the note's new place.
    coordinator_->restyle(false);
    relayoutPreviews();
}

EditorWindow::SavedText EditorWindow::SavedText::of(QStringView text)
{
    // Two seeds give two independent hashes of the process's keyed hash.
    return {text.size(), qHash(text, 0x5a17), qHash(text, 0x3c96e1)};
}

bool EditorWindow::isModified() const
{
    const QString& text = view_->string();
    // Typing changes the length: the hashes are read only when it is the saved one again.
    if (text.size() != savedText_.length || SavedText::of(text) != savedText_)
        return true;
    return tables_ && tables_->hasUncommittedCell();
}

void EditorWindow::updateTitle()
{
    setWindowTitle(QFileInfo(path_).fileName() + QStringLiteral("[*] — zav-edit"));
    // Every keystroke calls this; setting the mark again writes the title to the window system.
    const bool modified = isModified();
    if (modified != isWindowModified())
        setWindowModified(modified);
}

void EditorWindow::setMode(EditorMode mode)
{
    if (mode == coordinator_->mode)
        return;
    // The keys stay with the text whichever way the mode changes: a table's grid goes away with
    // preview mode, and in preview mode a caret in a table's source would not show.
    if (mode == EditorMode::source)
        coordinator_->takeKeysFromTableGrids();
    coordinator_->mode = mode;
    const QSignalBlocker blocker(sourceModeAction_);
    sourceModeAction_->setChecked(mode == EditorMode::source);
    coordinator_->restyle(false);
    if (mode == EditorMode::preview)
        coordinator_->moveCaretOutOfHiddenTables();
    relayoutPreviews();
    // A caret that was in a table's cell selects that cell, whose grid has the keys then.
    if (tables_->selectedCells())
        return;
    view_->setFocus(Qt::OtherFocusReason);
    view_->scrollRangeToVisible(TextRange{view_->selectedRange().location, 0});
}

void EditorWindow::applyTheme()
{
    // Dark as the preview decides it: from the lightness of the system's window colour.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    const Theme theme = PreviewThemeSelection::quickLookTheme(dark);
    MarkdownEditorView::Coordinator& c = *coordinator_;
    c.theme = theme;
    c.styler.theme = theme;
    c.authorshipPainter.theme = theme;
    c.critiquePainter.theme = theme;
    if (c.mermaidRenderer)
        c.mermaidRenderer->setTheme(theme, PageColors::codeThemeBackground(theme.codeTheme));
    QPalette palette = view_->palette();
    if (const auto background = Theme::color(theme.colors.background))
        palette.setColor(QPalette::Base, *background);
    if (const auto text = Theme::color(theme.colors.text))
        palette.setColor(QPalette::Text, *text);
    view_->setPalette(palette);
    applyChromeTheme(theme);
    c.restyle(false);
    view_->setTypingAttributes(c.styler.baseAttributes());
    relayoutPreviews();
}

void EditorWindow::relayoutPreviews()
{
    if (relayoutScheduled_)
        return;
    relayoutScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        relayoutScheduled_ = false;
        coordinator_->invalidatePreviewLayout();
    });
}

} // namespace zav
