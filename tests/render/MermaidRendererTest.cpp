/*
 * Checks queueing, caching, theming and failure handling of the renderer against a scripted page
 * and a clock moved by hand. The renderer gets its page from a factory; the page writes what it is
 * asked into a Script and keeps the callbacks there, and the test plays the browser by calling
 * finished, done or gone. Nothing loads or is answered until a test does so, which lets it pick
 * the order of events. For whole renders, runRender alternates between running the event loop,
 * letting the test answer and moving the clock. The Script is shared, so a test can still answer
 * after the page object has gone.
 */
#include "render/MermaidRenderer.h"

#include "themes/Theme.h"

#include "support/TestSupport.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zav {
namespace {

using namespace std::chrono_literals;

// Time moves only when the test says so; sleepers wake once it has moved past their end.
class FakeClock final : public MermaidRenderer::Clock {
public:
    std::chrono::nanoseconds now() override { return now_; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        // Recorded as asked for, before any waiting, so a test can check how long the renderer
        // means to pause and whether it paused at all.
        sleeps.push_back(duration);
        // The end is fixed before the first suspension, so time moved before the first wake-up
        // counts too. A duration of zero returns without suspending.
        const auto end = now_ + duration;
        while (now_ < end)
            co_await QCoro::sleepFor(1ms);
    }
    void advance(std::chrono::nanoseconds by) { now_ += by; }

    std::vector<std::chrono::milliseconds> sleeps;

private:
    // Starts at one second. The tests compare differences between two readings, so the starting
    // value does not matter to them.
    std::chrono::nanoseconds now_{1'000'000'000};
};

// What the scripted web view saw, and the hooks the test answers through.
struct Script {
    struct Call {
        QString ticket; // a page that draws together: the ticket the diagram came with
        QString src;
        QString theme;
        QString background;
        QVariantMap vars;
        // Kept until the test calls it: no value stands for a script that threw, a QVariant for
        // what the script returned. Tests that track open diagrams empty it when they answer.
        std::function<void(std::optional<QVariant>)> done;
    };
    // Counts calls of the factory in make(), including those that return no page.
    // SharedPagesFixture does not count here; it keeps a list of its pages.
    int made = 0;
    int loads = 0;
    std::function<void(bool)> finished;
    // Calling this tells the renderer that the page has died.
    std::function<void()> gone;
    std::vector<Call> calls;
    std::vector<QRect> frames;
    std::vector<QRect> snapshots;
    bool nullSnapshots = false;
    // A page that takes many diagrams at once, and what it was asked of them.
    bool together = false;
    // Ticket and size of each picture asked of a page that draws together, in the order of the
    // requests.
    std::vector<std::pair<QString, QSize>> keptSnapshots;
    std::vector<QString> forgotten;
};

// Turns the renderer's calls into entries in the Script. Loading and drawing wait for the test,
// while snapshots are answered inside the call, so one done() from a test takes a diagram all the
// way to its cached picture or its failure.
class ScriptedWebView final : public MermaidRenderer::WebView {
public:
    explicit ScriptedWebView(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    void load(std::function<void(bool)> finished, std::function<void()> gone) override
    {
        // Counted so that tests can tell a page that is used again from one that is loaded again.
        ++script_->loads;
        script_->finished = std::move(finished);
        script_->gone = std::move(gone);
    }
    void render(const QString& src, const QString& theme, const QString& background, const QVariantMap& vars,
                std::function<void(std::optional<QVariant>)> done) override
    {
        // The empty ticket marks a diagram that came through the one-at-a-time call.
        script_->calls.push_back({QString(), src, theme, background, vars, std::move(done)});
    }
    // Read from the Script at each call, so a test sets the flag before the renderer first asks
    // for it.
    bool drawsTogether() const override { return script_->together; }
    void renderKept(const QString& ticket, const QString& src, const QString& theme, const QString& background,
                    const QVariantMap& vars, std::function<void(std::optional<QVariant>)> done) override
    {
        script_->calls.push_back({ticket, src, theme, background, vars, std::move(done)});
    }
    void snapshotKept(const QString& ticket, const QSize& size, std::function<void(QImage)> done) override
    {
        script_->keptSnapshots.emplace_back(ticket, size);
        // The picture has exactly the size asked for, which lets tests read the renderer's margin
        // from the size of the result.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        done(image);
    }
    void forgetKept(const QString& ticket) override { script_->forgotten.push_back(ticket); }
    void setFrame(const QRect& frame) override { script_->frames.push_back(frame); }
    void snapshot(const QRect& rect, std::function<void(QImage)> done) override
    {
        script_->snapshots.push_back(rect);
        QImage image;
        // A null image stands for a snapshot that did not work, although the page had answered
        // with a good size.
        if (!script_->nullSnapshots) {
            image = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::gray);
        }
        done(image);
    }

private:
    std::shared_ptr<Script> script_;
};

// Starts at the call and runs on after its task is dropped. The renderer pointer is used before
// the first suspension and not after it, so the renderer may go while the render is under way, but
// the optional must stay alive until it is filled.
QCoro::Task<> collect(MermaidRenderer* renderer, QStringList sources, bool dark, double timeout, std::optional<std::map<QString, QImage>>* out)
{
    QCoro::Task<std::map<QString, QImage>> work = renderer->render(std::move(sources), dark, timeout);
    *out = co_await work;
}

// A script's array reaches C++ as a QVariantList, so this builds the reply as the page would give
// it.
QVariant answer(std::initializer_list<QVariant> values)
{
    return QVariantList(values);
}

class MermaidRendererTest : public ::testing::Test {
protected:
    // With an empty draw function the renderer works through a page; with pageExists false the
    // factory returns null, as when no host page can be made.
    std::unique_ptr<MermaidRenderer> make(MermaidRenderer::Draw draw = {}, bool pageExists = true)
    {
        // The factory takes its own copy of the script pointer now. A test that wants a fresh
        // Script has to assign it before calling make(); a renderer made earlier keeps writing to
        // the old one.
        auto renderer = std::make_unique<MermaidRenderer>(
            std::move(draw),
            [script = script, pageExists]() -> std::unique_ptr<MermaidRenderer::WebView> {
                // Counted before the check, so a test can see that a failed attempt was made and
                // not repeated.
                ++script->made;
                if (!pageExists)
                    return nullptr;
                return std::make_unique<ScriptedWebView>(script);
            },
            clock);
        // The count belongs to the fixture and adds up over all renderers made in one test.
        renderer->onRender = [this] { ++renders; };
        return renderer;
    }

    // Starts a render and drives the fake clock in polling steps until it returns.
    std::map<QString, QImage> runRender(MermaidRenderer& renderer, const QStringList& sources, bool dark, double timeout,
                                     const std::function<void()>& eachStep = {})
    {
        // Filled by the coroutine when render() returns; until then it is empty and the loop below
        // goes on.
        std::optional<std::map<QString, QImage>> result;
        collect(&renderer, sources, dark, timeout, &result);
        // At most 1000 steps of 150 ms move the clock by 150 s, far past the 8 s the tests allow.
        // A render that never ends thus fails the check below instead of hanging.
        for (int step = 0; step < 1000 && !result; ++step) {
            // Sleepers poll with a real timer of 1 ms, so the event loop has to run for real time
            // before they notice that the fake clock has moved.
            test::processEvents(2ms);
            if (eachStep)
                eachStep();
            // The clock stands still once the result is there, so the time a test measures around
            // this call is the time the render took, in steps of 150 ms.
            if (!result)
                clock->advance(150ms);
        }
        test::processEvents(2ms);
        EXPECT_TRUE(result.has_value());
        // A render that did not finish gives an empty map, which lets the calling test go on to
        // its own checks.
        return result.value_or(std::map<QString, QImage>{});
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    int renders = 0;
};

TEST_F(MermaidRendererTest, AnswerTableDecidesSuccessAndSnapshotSize)
{
    struct Case {
        const char* name;
        std::optional<QVariant> reply;  // none: the script threw
        std::optional<QRect> snapshot;  // none: the key fails without a snapshot
    };
    // The reply counts when it holds exactly two numbers above zero, with text or a flag in front
    // passed over. Sizes are rounded up and grow by 32 on each axis: 200 x 100 becomes 232 x 132,
    // and 10.2 x 20.5 becomes 11 x 21 and then 43 x 53. The last two rows are valid sizes that
    // break the limits, one on a side and one on the pixel count: 8032 x 8032 is over 64 million
    // pixels.
    const Case cases[] = {
        {"width and height", answer({200, 100}), QRect(0, 0, 232, 132)},
        {"text then numbers", answer({QStringLiteral("svg"), 200.0, 100.0}), QRect(0, 0, 232, 132)},
        {"flag then numbers", answer({true, 10, 20}), QRect(0, 0, 42, 52)},
        {"fractional sizes round up", answer({10.2, 20.5}), QRect(0, 0, 43, 53)},
        {"zero height", answer({300, 0}), std::nullopt},
        {"negative width", answer({-5, 10}), std::nullopt},
        {"one number", answer({300}), std::nullopt},
        {"three numbers", answer({1, 2, 3}), std::nullopt},
        {"numbers as text", answer({QStringLiteral("200"), QStringLiteral("100")}), std::nullopt},
        {"not an array", QVariant(QStringLiteral("200,100")), std::nullopt},
        {"a map", QVariant(QVariantMap{{QStringLiteral("width"), 200}}), std::nullopt},
        {"null", QVariant(), std::nullopt},
        {"script error", std::nullopt, std::nullopt},
        {"too wide to snapshot", answer({20000, 100}), std::nullopt},
        {"too many pixels", answer({8000, 8000}), std::nullopt},
    };
    for (const Case& c : cases) {
        // Has to come before make(), which copies the pointer. Counts and callbacks of the row
        // before cannot leak into this one.
        script = std::make_shared<Script>();
        auto renderer = make();
        const QString source = QStringLiteral("graph TD; A-->B");
        EXPECT_FALSE(renderer->image(source, false).has_value()) << c.name;
        // The first request loads the page within the call; the diagram itself waits in the queue
        // until finished(true).
        ASSERT_EQ(script->loads, 1) << c.name;
        script->finished(true);
        ASSERT_EQ(script->calls.size(), 1u) << c.name;
        script->calls[0].done(c.reply);
        const QString key = renderer->cacheKey(source, false);
        // The scripted snapshot is answered at once, so the job is settled by the time done()
        // returns, whether it went well or not.
        EXPECT_FALSE(renderer->isInFlight(key)) << c.name;
        if (c.snapshot) {
            ASSERT_EQ(script->snapshots.size(), 1u) << c.name;
            EXPECT_EQ(script->snapshots[0], *c.snapshot) << c.name;
            // The page is given the size of the drawing with its margin, the same rectangle the
            // snapshot then covers.
            EXPECT_EQ(script->frames.back(), *c.snapshot) << c.name;
            const auto image = renderer->image(source, false);
            ASSERT_TRUE(image.has_value()) << c.name;
            EXPECT_EQ(image->size(), c.snapshot->size()) << c.name;
        } else {
            // A bad reply has to end the job before any picture is asked for; the key is then
            // marked as failed.
            EXPECT_TRUE(script->snapshots.empty()) << c.name;
            EXPECT_TRUE(renderer->hasFailed(key)) << c.name;
            EXPECT_FALSE(renderer->image(source, false).has_value()) << c.name;
            EXPECT_EQ(script->calls.size(), 1u) << c.name << ": a failed key is not tried again";
        }
    }
}

TEST_F(MermaidRendererTest, ValuesReachThePageAsArguments)
{
    auto renderer = make();
    MermaidRenderer::ThemeColors theme;
    theme.background = QStringLiteral("#102030");
    // Written without the leading hash on purpose: it still reads as a colour, and 0xee gives the
    // 238 expected below.
    theme.text = QStringLiteral("eeeeee");
    renderer->setTheme(theme);
    // Quotes, a bracket and a script call sit in the source. It must arrive unchanged as an
    // argument, which would not hold if it were pasted into script text.
    const QString source = QStringLiteral("graph LR; A[\"x\"]-->B; %% '); alert(1); //");
    renderer->image(source, true);
    renderer->image(QStringLiteral("pie; \"a\": 1"), false);
    script->finished(true);
    ASSERT_EQ(script->calls.size(), 1u);
    EXPECT_EQ(script->calls[0].src, source);
    EXPECT_EQ(script->calls[0].theme, QStringLiteral("dark"));
    // 0x10, 0x20 and 0x30 are 16, 32 and 48: colours go to the page in decimal rgb() form, not as
    // the theme wrote them.
    EXPECT_EQ(script->calls[0].background, QStringLiteral("rgb(16, 32, 48)"));
    EXPECT_EQ(script->calls[0].vars.size(), 24);
    EXPECT_EQ(script->calls[0].vars.value(QStringLiteral("primaryTextColor")).toString(), QStringLiteral("rgb(238, 238, 238)"));
    // One diagram at a time: the second goes to the page once the first settles.
    script->calls[0].done(answer({10, 10}));
    ASSERT_EQ(script->calls.size(), 2u);
    // This request was made with dark false. The mode travels with the queued job, so the dark
    // diagram before it has no effect.
    EXPECT_EQ(script->calls[1].theme, QStringLiteral("default"));
    // One diagram has settled and the second is still open, so one notice has gone out.
    EXPECT_EQ(renders, 1);
}

TEST_F(MermaidRendererTest, SameSourcesAreDrawnOnceOnOnePage)
{
    auto renderer = make();
    const QString a = QStringLiteral("graph TD; A-->B");
    const QString b = QStringLiteral("sequenceDiagram; A->>B: hi");
    auto answerAll = [&] {
        // Reports the load once: after it the page is ready and the condition no longer holds.
        if (script->finished && !renderer->pageReady())
            script->finished(true);
        for (auto& call : script->calls) {
            if (call.done)
                std::exchange(call.done, nullptr)(answer({50, 40}));
        }
    };
    // The source given twice is one job and one entry in the map, so three sources make two calls.
    const auto images = runRender(*renderer, {a, a, b}, false, 8.0, answerAll);
    EXPECT_EQ(images.size(), 2u);
    EXPECT_TRUE(images.count(a) && images.count(b));
    EXPECT_EQ(script->calls.size(), 2u);

    // Both pictures now come from the cache, whatever the order, so the numbers of calls, pages
    // and loads stay as they were.
    const auto again = runRender(*renderer, {b, a}, false, 8.0, answerAll);
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(script->calls.size(), 2u);
    EXPECT_EQ(script->made, 1);
    EXPECT_EQ(script->loads, 1);
}

TEST_F(MermaidRendererTest, DeadlineReturnsWhatIsDoneAndTheRestGoesOn)
{
    auto renderer = make();
    const QString fast = QStringLiteral("graph TD; A");
    const QString slow = QStringLiteral("graph TD; B");
    bool answeredFast = false;
    const auto start = clock->now();
    // The page takes one diagram at a time, so the second one goes to it after the first is
    // answered and is then left open until the deadline.
    const auto images = runRender(*renderer, {fast, slow}, false, 8.0, [&] {
        if (!renderer->pageReady())
            script->finished(true);
        if (!answeredFast && !script->calls.empty()) {
            answeredFast = true;
            script->calls[0].done(answer({30, 30}));
        }
    });
    EXPECT_EQ(images.size(), 1u);
    EXPECT_TRUE(images.count(fast));
    // With steps of 150 ms the first moment past 8 s is 54 x 150 = 8100 ms. The upper bound leaves
    // room for one step more, 8250 ms.
    EXPECT_GE(clock->now() - start, 8s);
    EXPECT_LT(clock->now() - start, 8s + 300ms);
    // The last pause is not cut short to meet the deadline, which is why a render may overrun it
    // by part of a step.
    for (const auto pause : clock->sleeps)
        EXPECT_EQ(pause, 150ms);

    // The late diagram still lands in the cache.
    ASSERT_EQ(script->calls.size(), 2u);
    // The render has returned, but its job is still with the page. The answer settles it as usual,
    // and the next request finds the picture.
    script->calls[1].done(answer({30, 30}));
    EXPECT_TRUE(renderer->image(slow, false).has_value());
}

TEST_F(MermaidRendererTest, MissingHostPageReturnsAtOnce)
{
    auto renderer = make({}, false);
    const auto images = runRender(*renderer, {QStringLiteral("graph TD; A")}, false, 8.0);
    EXPECT_TRUE(images.empty());
    EXPECT_TRUE(renderer->pageFailed());
    // The failure is known before the first pause, so the render does not even poll once.
    EXPECT_TRUE(clock->sleeps.empty());
    EXPECT_FALSE(renderer->image(QStringLiteral("graph TD; Z"), false).has_value());
    // A page that could not be made is not asked for again: the later request fails without
    // another call of the factory.
    EXPECT_EQ(script->made, 1);
}

TEST_F(MermaidRendererTest, NavigationFailureFailsEveryQueuedJob)
{
    auto renderer = make();
    renderer->image(QStringLiteral("a"), false);
    renderer->image(QStringLiteral("b"), true);
    // Both wait, since nothing goes to a page that has not finished loading.
    EXPECT_EQ(renderer->queuedJobs(), 2);
    script->finished(false);
    EXPECT_TRUE(renderer->pageFailed());
    EXPECT_EQ(renderer->queuedJobs(), 0);
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(QStringLiteral("a"), false)));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(QStringLiteral("b"), true)));
    EXPECT_FALSE(renderer->isInFlight(renderer->cacheKey(QStringLiteral("a"), false)));
    // Two jobs fail together but send a single notice, so the view is not redrawn once per
    // diagram.
    EXPECT_EQ(renders, 1);
    EXPECT_TRUE(script->calls.empty());
}

TEST_F(MermaidRendererTest, APageThatDiesMidDrawingDoesNotHoldTheRenderToItsDeadline)
{
    auto renderer = make();
    const auto start = clock->now();
    bool killed = false;
    const auto images = runRender(*renderer, {QStringLiteral("graph TD; A"), QStringLiteral("graph TD; B")}, false, 8.0, [&] {
        // The second condition keeps the test from reporting a load again after the page has died
        // and is no longer ready.
        if (!renderer->pageReady() && !killed)
            script->finished(true);
        if (!killed && !script->calls.empty()) {
            killed = true;
            script->gone();
        }
    });
    EXPECT_TRUE(images.empty());
    // Both jobs have failed, the one on the page and the one in the queue. Nothing is left to wait
    // for, and the render ends long before its 8 s.
    EXPECT_LT(clock->now() - start, 1s);
    EXPECT_FALSE(renderer->isInFlight(renderer->cacheKey(QStringLiteral("graph TD; A"), false)));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(QStringLiteral("graph TD; A"), false)));
    // A late answer from the dead page changes nothing.
    script->calls[0].done(answer({10, 10}));
    EXPECT_FALSE(renderer->isCached(renderer->cacheKey(QStringLiteral("graph TD; A"), false)));
}

TEST_F(MermaidRendererTest, APageThatDrawsTogetherGetsEveryDiagramAtOnceAndSettlesEachAsItIsAnswered)
{
    // Set before the renderer is made, so that it meets a page that takes many diagrams from the
    // start.
    script->together = true;
    auto renderer = make();
    const QString a = QStringLiteral("graph TD; A");
    const QString b = QStringLiteral("graph TD; B");
    const QString huge = QStringLiteral("graph TD; H");
    const QString broken = QStringLiteral("graph TD; -->");
    const auto start = clock->now();
    bool answered = false;
    const auto images = runRender(*renderer, {a, b, a, huge, broken}, false, 8.0, [&] {
        if (!renderer->pageReady())
            script->finished(true);
        if (answered || script->calls.empty())
            return;
        // Marked before the checks, because a failing ASSERT leaves just this lambda and the next
        // step would otherwise run the answers again.
        answered = true;
        // Every distinct diagram is with the page before the first answer, each with its ticket.
        ASSERT_EQ(script->calls.size(), 4u);
        // A ticket ties an answer, a snapshot and a dropped drawing to one diagram, so tickets
        // have to differ and must not be empty.
        std::set<QString> tickets;
        for (const auto& call : script->calls)
            tickets.insert(call.ticket);
        EXPECT_EQ(tickets.size(), 4u);
        EXPECT_FALSE(tickets.count(QString()));
        // Answers come in any order; a size over the limits and a script error fail their
        // diagram, and the page is told to drop those drawings.
        script->calls[1].done(answer({40, 20}));
        // The width is at the limit before the margin is added, so the picture with its margin is
        // too wide.
        script->calls[2].done(answer({MermaidRenderer::maxSnapshotSide, 10}));
        script->calls[3].done(std::nullopt);
        // Three diagrams have settled, one with a picture and two as failures, and each sent its
        // own notice while the first is still open.
        EXPECT_EQ(renders, 3);
        script->calls[0].done(answer({QStringLiteral("size"), 200, 100}));
    });
    EXPECT_LT(clock->now() - start, 1s);
    ASSERT_EQ(images.size(), 2u);
    // The margin is the same as on the page that draws one at a time: 200 + 32 by 100 + 32, and 40
    // + 32 by 20 + 32 for the other.
    EXPECT_EQ(images.at(a).size(), QSize(232, 132));
    EXPECT_EQ(images.at(b).size(), QSize(72, 52));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(huge, false)));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(broken, false)));
    // The two failed drawings are dropped, in the order of their answers. The calls follow the
    // order in which the sources first appear, so index 2 is the oversized one and index 3 the
    // broken one.
    EXPECT_EQ(script->forgotten, (std::vector<QString>{script->calls[2].ticket, script->calls[3].ticket}));
    ASSERT_EQ(script->keptSnapshots.size(), 2u);
    // The second diagram was answered before the first, so its snapshot was taken first: pictures
    // follow the answers, not the queue.
    EXPECT_EQ(script->keptSnapshots[0].first, script->calls[1].ticket);
    // Kept drawings are pictured by ticket and size, so the page itself is not resized while
    // others are on it.
    EXPECT_TRUE(script->frames.empty());
    EXPECT_EQ(script->made, 1);

    // The page dies with diagrams on it: they fail at once, and late answers change nothing.
    const QString c = QStringLiteral("graph TD; C");
    const QString d = QStringLiteral("graph TD; D");
    const auto lost = runRender(*renderer, {c, d}, false, 8.0, [&] {
        // Four calls from the first render plus two new ones: both diagrams are on the page when
        // it dies. Emptying the callback makes sure it dies once.
        if (script->calls.size() == 6 && script->gone) {
            std::exchange(script->gone, nullptr)();
        }
    });
    EXPECT_TRUE(lost.empty());
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(c, false)));
    EXPECT_FALSE(renderer->isInFlight(renderer->cacheKey(d, false)));
    script->calls[4].done(answer({10, 10}));
    EXPECT_FALSE(renderer->isCached(renderer->cacheKey(c, false)));
}

// Pages that draw together, each with a script of its own, as many as the renderer makes.
struct SharedPagesFixture {
    // In the order the renderer made them; tests pick a page by its index here.
    std::vector<std::shared_ptr<Script>> pages;
    MermaidRenderer::WebViewFactory factory()
    {
        // The factory keeps a pointer to this fixture, so the fixture has to outlive the renderer
        // and is declared before it.
        return [this]() -> std::unique_ptr<MermaidRenderer::WebView> {
            auto page = std::make_shared<Script>();
            page->together = true;
            pages.push_back(page);
            return std::make_unique<ScriptedWebView>(page);
        };
    }
    // The diagrams a page was given and has not answered.
    static int open(const Script& page)
    {
        // Counts the callbacks still held. This works because answers empty the callback; calling
        // done directly would leave the diagram counted as open.
        return static_cast<int>(std::count_if(page.calls.cbegin(), page.calls.cend(), [](const Script::Call& call) { return static_cast<bool>(call.done); }));
    }
    // Answers the oldest open diagram of a page with a drawing of 10 x 10.
    static void answerOne(Script& page)
    {
        for (std::size_t i = 0; i < page.calls.size(); ++i) {
            if (page.calls[i].done) {
                // The callback is taken out before it is called. The answer can make the renderer
                // hand over the next diagram at once, which may move the entries of the list, so
                // the function returns right after it.
                std::exchange(page.calls[i].done, nullptr)(answer({10, 10}));
                return;
            }
        }
    }
};

TEST(MermaidRendererPages, ManyDiagramsNeedFewPages)
{
    struct PagesCase {
        qsizetype diagrams;
        std::size_t limit;
        std::size_t pages;
    };
    // The results fit one page for every three diagrams begun, at least one page and at most the
    // limit: 4 diagrams need 2 pages, 7 need 3, and 40 would need 14 but get 4. No diagrams, or a
    // limit of 0, still give one page.
    const PagesCase cases[] = {{0, 4, 1}, {1, 4, 1}, {3, 4, 1}, {4, 4, 2}, {7, 4, 3}, {11, 4, 4}, {11, 3, 3}, {40, 4, 4}, {11, 0, 1}};
    for (const PagesCase& c : cases)
        EXPECT_EQ(MermaidRenderer::pagesFor(c.diagrams, c.limit), c.pages) << c.diagrams << " " << c.limit;
    EXPECT_GE(MermaidRenderer::defaultPageLimit(), 1u);
    EXPECT_LE(MermaidRenderer::defaultPageLimit(), 4u);
}

TEST_F(MermaidRendererTest, ManyDiagramsAreSharedBySeveralPagesTheFreeOneTakingTheNext)
{
    SharedPagesFixture shared;
    MermaidRenderer renderer(MermaidRenderer::Draw{}, shared.factory(), clock);
    // Eleven diagrams would call for four pages, so the limit of three decides.
    renderer.pageLimit = 3;
    QStringList sources;
    for (int i = 0; i < 11; ++i)
        sources << QStringLiteral("graph TD; N%1").arg(i);
    // The most diagrams seen open on one page in any step, taken before the answers of that step
    // make room.
    int most = 0;
    int step = 0;
    const auto images = runRender(renderer, sources, false, 8.0, [&] {
        // The pages load one after another; the first ready one starts alone.
        for (std::size_t i = 0; i < shared.pages.size(); ++i) {
            // The page at index i may load from step i on, so the first is at work before the
            // others are ready. Emptying the callback reports each load once.
            if (shared.pages[i]->loads == 1 && shared.pages[i]->finished && static_cast<int>(i) <= step)
                std::exchange(shared.pages[i]->finished, nullptr)(true);
        }
        for (const auto& page : shared.pages)
            most = std::max(most, SharedPagesFixture::open(*page));
        // The first page answers twice as fast as the others.
        for (std::size_t i = 0; i < shared.pages.size(); ++i) {
            // The first page answers in each step, the others in every second one, and so it comes
            // back to the queue more often.
            if (i == 0 || step % 2 == 0)
                SharedPagesFixture::answerOne(*shared.pages[i]);
        }
        ++step;
    });
    EXPECT_EQ(images.size(), 11u);
    ASSERT_EQ(shared.pages.size(), 3u);
    // No page holds more than two diagrams while others share the queue, each drew some, the
    // quick page more, and no diagram was drawn twice.
    EXPECT_LE(most, 2);
    std::set<QString> drawn;
    std::size_t calls = 0;
    for (const auto& page : shared.pages) {
        EXPECT_FALSE(page->calls.empty());
        calls += page->calls.size();
        for (const auto& call : page->calls)
            drawn.insert(call.src);
    }
    // Eleven calls for eleven different sources: a repeated drawing would raise the first number,
    // a lost one would lower the second.
    EXPECT_EQ(calls, 11u);
    EXPECT_EQ(drawn.size(), 11u);
    EXPECT_GT(shared.pages[0]->calls.size(), shared.pages[1]->calls.size());
}

TEST_F(MermaidRendererTest, APageThatFailsOrDiesLeavesTheQueueToTheOthers)
{
    SharedPagesFixture shared;
    MermaidRenderer renderer(MermaidRenderer::Draw{}, shared.factory(), clock);
    renderer.pageLimit = 3;
    QStringList sources;
    for (int i = 0; i < 9; ++i)
        sources << QStringLiteral("graph TD; M%1").arg(i);
    std::vector<QString> lost;
    const auto images = runRender(renderer, sources, false, 8.0, [&] {
        // Nine diagrams bring up all three pages. Nothing loads before they exist, so each can be
        // given its part from the beginning.
        if (shared.pages.size() < 3)
            return;
        Script& first = *shared.pages[0];
        Script& failing = *shared.pages[1];
        Script& dying = *shared.pages[2];
        if (failing.finished)
            std::exchange(failing.finished, nullptr)(false);
        // This page loads but never answers, so the diagrams it takes stay open until it dies.
        if (dying.finished)
            std::exchange(dying.finished, nullptr)(true);
        if (first.finished)
            std::exchange(first.finished, nullptr)(true);
        // The dying page goes with the two diagrams it holds.
        if (dying.gone && SharedPagesFixture::open(dying) == 2) {
            // Nothing on this page has been answered, so its list of calls is exactly what is lost
            // with it.
            for (const auto& call : dying.calls)
                lost.push_back(call.src);
            std::exchange(dying.gone, nullptr)();
            // The renderer as a whole has not failed while another page can still draw.
            EXPECT_FALSE(renderer.pageFailed());
        }
        // The remaining page answers one diagram a step and works through the queue the other two
        // have left.
        SharedPagesFixture::answerOne(first);
    });
    ASSERT_EQ(shared.pages.size(), 3u);
    ASSERT_EQ(lost.size(), 2u);
    // Nine sources less the two that were on the dying page. The page that failed to load cost
    // nothing, as it had not been given any.
    EXPECT_EQ(images.size(), 7u);
    for (const QString& source : lost) {
        EXPECT_TRUE(renderer.hasFailed(renderer.cacheKey(source, false))) << source.toStdString();
        EXPECT_FALSE(renderer.isInFlight(renderer.cacheKey(source, false)));
    }
    EXPECT_TRUE(shared.pages[1]->calls.empty());
    EXPECT_FALSE(renderer.pageFailed());
    // A late answer from the dead page changes nothing.
    std::exchange(shared.pages[2]->calls[0].done, nullptr)(answer({10, 10}));
    EXPECT_FALSE(renderer.isCached(renderer.cacheKey(lost[0], false)));

    // The last page going fails whatever is left.
    std::exchange(shared.pages[0]->gone, nullptr)();
    // With no page left the renderer counts as failed, and a new request gives nothing instead of
    // waiting in a queue nobody serves.
    EXPECT_TRUE(renderer.pageFailed());
    EXPECT_FALSE(renderer.image(QStringLiteral("graph TD; later"), false).has_value());
}

TEST_F(MermaidRendererTest, OversizedSourcesAndMissingSnapshotsFail)
{
    auto renderer = make();
    // One character over the limit. The source is refused before a page is made for it.
    const QString huge(MermaidRenderer::maxSourceLength + 1, QLatin1Char('x'));
    EXPECT_FALSE(renderer->image(huge, false).has_value());
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(huge, false)));
    EXPECT_EQ(script->made, 0);

    // The size is good this time and the picture is what is missing, which must fail the key just
    // as a bad reply does.
    script->nullSnapshots = true;
    renderer->image(QStringLiteral("graph TD; A"), false);
    script->finished(true);
    script->calls[0].done(answer({10, 10}));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(QStringLiteral("graph TD; A"), false)));
}

TEST_F(MermaidRendererTest, EditedDiagramsKeepTheirPictureUntilTheEditsPause)
{
    auto renderer = make();
    auto settle = [&](int index) { script->calls[index].done(answer({20, 20})); };
    const QString v1 = QStringLiteral("graph TD; A");
    // The last argument is the slot, the place the diagram has in the view. This slot holds no
    // picture yet, so there is nothing to show and the job does not wait for a pause.
    EXPECT_FALSE(renderer->image(v1, false, 0).has_value());
    script->finished(true);
    ASSERT_EQ(script->calls.size(), 1u);
    settle(0);
    const auto first = renderer->image(v1, false, 0);
    ASSERT_TRUE(first.has_value());

    // Typing: each request shows the held picture and restarts the pause.
    for (const QString& edit : {QStringLiteral("graph TD; A-"), QStringLiteral("graph TD; A--"), QStringLiteral("graph TD; A-->B")}) {
        const auto shown = renderer->image(edit, false, 0);
        ASSERT_TRUE(shown.has_value());
        // Equal cache keys mean the same image data, not just a picture that looks alike: the slot
        // hands out the one it holds.
        EXPECT_EQ(shown->cacheKey(), first->cacheKey());
        // Three edits 300 ms apart take 900 ms together without a call. The pause must therefore
        // start afresh at each edit instead of running from the first.
        clock->advance(300ms);
        test::processEvents(5ms);
        EXPECT_EQ(script->calls.size(), 1u);
    }
    // Now 300 + 150 = 450 ms have gone by since the last edit, so the pause lies above 300 ms and
    // is over by 450 ms.
    clock->advance(150ms);
    ASSERT_TRUE(test::waitUntil([&] { return script->calls.size() == 2u; }, 2s));
    // The two texts in between were never drawn; what goes to the page is the latest one.
    EXPECT_EQ(script->calls[1].src, QStringLiteral("graph TD; A-->B"));
    settle(1);
    test::processEvents(5ms);
    EXPECT_EQ(script->calls.size(), 2u);
    ASSERT_TRUE(renderer->image(QStringLiteral("graph TD; A-->B"), false, 0).has_value());

    // Another style makes the held picture unusable: nothing is shown and the job goes at once.
    EXPECT_FALSE(renderer->image(QStringLiteral("graph TD; A-->B"), true, 0).has_value());
    EXPECT_EQ(script->calls.size(), 3u);
    MermaidRenderer::ThemeColors theme;
    theme.accent = QStringLiteral("#ff0000");
    renderer->setTheme(theme);
    // The theme is part of the style too, so the picture held under the old theme is not shown.
    // The job has to queue, because the dark drawing is still on the page.
    EXPECT_FALSE(renderer->image(QStringLiteral("graph TD; A-->B"), false, 0).has_value());
    // Answers the dark drawing, which frees the page for the one in the new theme.
    settle(2);
    EXPECT_EQ(script->calls.size(), 4u);
}

TEST_F(MermaidRendererTest, ANewerJobForASlotReplacesItsQueuedOne)
{
    auto renderer = make();
    renderer->image(QStringLiteral("graph TD; first"), false, 3);
    renderer->image(QStringLiteral("graph TD; second"), false, 3);
    // The page is still loading, so the first job was only waiting and could be dropped without
    // having been drawn.
    EXPECT_EQ(renderer->queuedJobs(), 1);
    // A dropped job has to lose its in-flight mark as well, or a later request for the same source
    // would wait for a drawing nobody makes.
    EXPECT_FALSE(renderer->isInFlight(renderer->cacheKey(QStringLiteral("graph TD; first"), false)));
    script->finished(true);
    ASSERT_EQ(script->calls.size(), 1u);
    EXPECT_EQ(script->calls[0].src, QStringLiteral("graph TD; second"));
}

TEST_F(MermaidRendererTest, ADrawingFunctionReplacesThePage)
{
    std::vector<std::pair<QString, bool>> drawn;
    // The list is captured by reference and declared before the renderer, so it is still there
    // whenever the renderer calls this.
    auto renderer = make([&](const QString& source, bool dark, MermaidRenderer::DrawCompletion done) {
        drawn.emplace_back(source, dark);
        // The completion takes no value for a failure and an image for success. Both are given
        // inside the call, which the renderer has to cope with.
        if (source.contains(QLatin1String("bad"))) {
            done(std::nullopt);
            return;
        }
        QImage image(12, 7, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        done(image);
    });
    // A renderer with a drawing function has no page to load and is ready from the start; the
    // factory is never called, as checked below.
    EXPECT_TRUE(renderer->pageReady());
    const auto images = runRender(*renderer, {QStringLiteral("good"), QStringLiteral("bad")}, true, 8.0);
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(images.at(QStringLiteral("good")).size(), QSize(12, 7));
    EXPECT_TRUE(renderer->hasFailed(renderer->cacheKey(QStringLiteral("bad"), true)));
    EXPECT_EQ(script->made, 0);
    EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(MermaidRendererTest, RenderEndsQuietlyWhenTheRendererGoes)
{
    auto renderer = make();
    std::optional<std::map<QString, QImage>> result;
    // The render is waiting for a page that has not loaded when the renderer is destroyed in the
    // next line.
    collect(renderer.get(), {QStringLiteral("graph TD; A")}, false, 8.0, &result);
    renderer.reset();
    // The render may be asleep on the fake clock, so time has to move for it to wake and find the
    // renderer gone.
    for (int step = 0; step < 10 && !result; ++step) {
        clock->advance(150ms);
        test::processEvents(5ms);
    }
    ASSERT_TRUE(result.has_value());
    // The coroutine ended by itself with an empty map, which is different from never having
    // returned.
    EXPECT_TRUE(result->empty());
}

TEST(MermaidRendererTheme, VariablesKeysAndColours)
{
    MermaidRenderer::ThemeColors theme;
    theme.background = QStringLiteral("#FFFFFF");
    theme.codeBackground = QStringLiteral("f0f0f0");
    theme.text = QStringLiteral("#111111");
    // Eight digits are read with the alpha at the end, and the alpha is dropped: the result below
    // is rgb(0, 0, 255). Qt's own reading takes the first two digits as alpha and would give
    // another colour.
    theme.accent = QStringLiteral("#0000ff80");
    theme.tableBorder = QStringLiteral("#cccccc");
    theme.fontFamily = QStringLiteral("Inter");
    // Cut off, not rounded: 15.7 becomes 15px below.
    theme.baseFontSize = 15.7;
    const auto vars = MermaidRenderer::mermaidThemeVariables(theme);
    ASSERT_EQ(vars.size(), 24u);
    const QString b = QStringLiteral("rgb(255, 255, 255)"), c = QStringLiteral("rgb(240, 240, 240)"),
                  t = QStringLiteral("rgb(17, 17, 17)"), a = QStringLiteral("rgb(0, 0, 255)"), r = QStringLiteral("rgb(204, 204, 204)");
    // A list of pairs compares in order, so the order is checked along with the values. The
    // fallback checks further down rely on it when they use indexes.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("background"), b}, {QStringLiteral("primaryColor"), c}, {QStringLiteral("primaryTextColor"), t},
        {QStringLiteral("primaryBorderColor"), a}, {QStringLiteral("secondaryColor"), c}, {QStringLiteral("secondaryTextColor"), t},
        {QStringLiteral("secondaryBorderColor"), r}, {QStringLiteral("tertiaryColor"), b}, {QStringLiteral("tertiaryTextColor"), t},
        {QStringLiteral("tertiaryBorderColor"), r}, {QStringLiteral("mainBkg"), c}, {QStringLiteral("nodeBorder"), a},
        {QStringLiteral("nodeTextColor"), t}, {QStringLiteral("textColor"), t}, {QStringLiteral("lineColor"), a},
        {QStringLiteral("edgeLabelBackground"), b}, {QStringLiteral("clusterBkg"), b}, {QStringLiteral("clusterBorder"), r},
        {QStringLiteral("titleColor"), t}, {QStringLiteral("noteBkgColor"), c}, {QStringLiteral("noteTextColor"), t},
        {QStringLiteral("noteBorderColor"), r}, {QStringLiteral("fontFamily"), QStringLiteral("Inter")},
        {QStringLiteral("fontSize"), QStringLiteral("15px")},
    };
    EXPECT_EQ(vars, expected);

    // Without theme colours the system's fill the gaps; a code theme's background comes before them.
    MermaidRenderer::ThemeColors bare;
    bare.codeThemeBackground = QColor(1, 2, 3);
    bare.background = QStringLiteral("#12345");  // five digits: not a colour
    const auto fallback = MermaidRenderer::mermaidThemeVariables(bare);
    // Index 1 is primaryColor, which otherwise comes from the code background; the colour of the
    // code theme steps in because the theme names none.
    EXPECT_EQ(fallback[1].second, QStringLiteral("rgb(1, 2, 3)"));
    EXPECT_EQ(fallback[22].second, QStringLiteral("-apple-system, BlinkMacSystemFont, sans-serif"));
    EXPECT_EQ(fallback[23].second, QStringLiteral("14px"));
    // The text given for the background is no colour, so the system's is used. That differs
    // between machines, and so just its form is checked.
    EXPECT_TRUE(fallback[0].second.startsWith(QLatin1String("rgb(")));

    // Made without a drawing function, factory or clock, since the calls below set themes and read
    // keys but request no diagram.
    MermaidRenderer renderer({}, {}, {});
    renderer.setTheme(theme);
    EXPECT_EQ(renderer.pageBackground(), std::optional<QColor>(QColor(255, 255, 255)));
    // The key lists name=value pairs sorted by name and joined by semicolons, with none at the
    // end. clusterBkg follows background here, though primaryColor does so in the list above. A
    // changed value changes the key.
    EXPECT_TRUE(renderer.themeKey().startsWith(QStringLiteral("background=") + b + QStringLiteral(";clusterBkg=") + b + QLatin1Char(';')));
    EXPECT_TRUE(renderer.themeKey().endsWith(QStringLiteral(";textColor=") + t + QStringLiteral(";titleColor=") + t));
    const QChar sep(0x0001);
    // Mode, theme key and source are joined by U+0001. The source goes in with its blanks, so
    // texts that differ just in outer white space are separate diagrams.
    EXPECT_EQ(renderer.cacheKey(QStringLiteral(" src "), true), QStringLiteral("true") + sep + renderer.themeKey() + sep + QStringLiteral(" src "));
    renderer.setTheme(MermaidRenderer::ThemeColors{});
    EXPECT_FALSE(renderer.pageBackground().has_value());
}

TEST(MermaidRendererTheme, ThemesGiveTheirColoursAndCodeThemeBackground)
{
    Theme theme;
    theme.colors.background = QStringLiteral("#202020");
    theme.colors.text = QStringLiteral("#e0e0e0");
    theme.fontFamily = QStringLiteral("Literata");
    theme.baseFontSize = 17;
    theme.codeTheme = QStringLiteral("github-dark");
    MermaidRenderer renderer({}, {}, {});
    // The theme names a code theme and has no code background of its own, so the colour passed in
    // becomes primaryColor.
    renderer.setTheme(theme, QColor(9, 8, 7));
    const auto& vars = renderer.themeVariables();
    EXPECT_EQ(vars.value(QStringLiteral("background")), QStringLiteral("rgb(32, 32, 32)"));
    EXPECT_EQ(vars.value(QStringLiteral("textColor")), QStringLiteral("rgb(224, 224, 224)"));
    EXPECT_EQ(vars.value(QStringLiteral("primaryColor")), QStringLiteral("rgb(9, 8, 7)"));
    EXPECT_EQ(vars.value(QStringLiteral("fontFamily")), QStringLiteral("Literata"));
    EXPECT_EQ(vars.value(QStringLiteral("fontSize")), QStringLiteral("17px"));

    // The theme's own code background wins; without a code theme the given background is unused.
    theme.colors.codeBackground = QStringLiteral("#010203");
    // The same colour is passed again, but the theme now has a code background, which comes first.
    renderer.setTheme(theme, QColor(9, 8, 7));
    EXPECT_EQ(renderer.themeVariables().value(QStringLiteral("primaryColor")), QStringLiteral("rgb(1, 2, 3)"));
    // Both have to go: the theme's own colour would win otherwise, and the code theme is what lets
    // the passed colour count.
    theme.colors.codeBackground.reset();
    theme.codeTheme.reset();
    renderer.setTheme(theme, QColor(9, 8, 7));
    // What is used instead comes from the system and is not fixed, so the test checks that it is
    // not the passed colour.
    EXPECT_NE(renderer.themeVariables().value(QStringLiteral("primaryColor")), QStringLiteral("rgb(9, 8, 7)"));
}

} // namespace
} // namespace zav
