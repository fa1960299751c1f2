// Presses keys in an X11 window through XTEST and times each one from the press to the window's
// next damage (its repaint); then types a run at a fixed rate and reports how long after the last
// key the window went quiet. Usage: typing_probe WINDOW-ID KEYS RUN-KEYS RUN-RATE [LEAD-KEYS [NOTE]]
// With NOTE, Ctrl+S is pressed right after the run's last key, and how far behind the window was
// is the time until the note's file changed: the window handles the save only after every key
// typed before it, so the file marks the moment it caught up (a repaint alone cannot tell: a
// window behind by seconds paints seldom, and a caret blink looks like the answer to a key).
// With `open WINDOW-ID LAUNCH-NS [LEAD-KEYS]` (the program's start, CLOCK_REALTIME nanoseconds) it instead
// presses one key as soon as the window is mapped and reports how long after the start the window
// went quiet having answered it: the time until the note can be typed into.
// A last argument of comma-separated key names ("Right,Right") is pressed first, once, to put the
// caret where the typing should happen (inside a table's first cell, say); the timed keys follow.
// With `inserted ORIGINAL SAVED COUNT...` it checks that SAVED is ORIGINAL with runs of COUNT
// typed "x" inserted, in order, each run at or after the one before (the key pressed at open, then
// the typed ones), and says where the last run went as a share of the note.
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <poll.h>
#include <sys/stat.h>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

xcb_connection_t* connection;
uint8_t damageEvent;

xcb_keycode_t keycodeFor(xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        for (int j = 0; j < reply->keysyms_per_keycode; ++j)
            if (syms[i * reply->keysyms_per_keycode + j] == keysym)
                found = xcb_keycode_t(setup->min_keycode + i);
    free(reply);
    return found;
}

// X keysyms of the caret keys a lead may name; any other name is its one character.
xcb_keysym_t keysymNamed(std::string_view name)
{
    static constexpr std::pair<std::string_view, xcb_keysym_t> named[] = {{"Home", 0xff50}, {"Left", 0xff51},
        {"Up", 0xff52}, {"Right", 0xff53}, {"Down", 0xff54}, {"End", 0xff57}, {"Tab", 0xff09}};
    for (const auto& [known, keysym] : named)
        if (name == known)
            return keysym;
    return name.size() == 1 ? xcb_keysym_t(name.front()) : 0;
}

std::vector<xcb_keycode_t> leadKeys(std::string_view names)
{
    std::vector<xcb_keycode_t> keys;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        if (const xcb_keysym_t keysym = keysymNamed(name))
            keys.push_back(keycodeFor(keysym));
        else
            std::fprintf(stderr, "typing_probe: unknown key %.*s\n", int(name.size()), name.data());
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    return keys;
}

void press(xcb_keycode_t key)
{
    xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

// Waits up to `timeout` for a damage report; its time, or none.
bool waitForDamage(std::chrono::milliseconds timeout, xcb_damage_damage_t damage, Clock::time_point* at)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool isDamage = (event->response_type & 0x7f) == damageEvent + XCB_DAMAGE_NOTIFY;
            free(event);
            if (isDamage) {
                *at = Clock::now();
                xcb_damage_subtract(connection, damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
                return true;
            }
        }
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, 1);
    }
    return false;
}

// The file's modification time and size, to see it change.
std::pair<long long, long long> fileStamp(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return {-1, -1};
    return {status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec, status.st_size};
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Whether `saved` is `original` with the runs of "x" inserted in order; where the last run
// starts as a share of the original, or a negative number when it is not. Each run is taken
// out at the first place the two differ: inside a run of "x" any place gives the same text.
double insertedShare(const std::string& original, std::string saved, const std::vector<std::size_t>& runs)
{
    std::size_t from = 0;
    std::size_t last = 0;
    for (const std::size_t run : runs) {
        const auto differs = std::mismatch(original.begin() + std::ptrdiff_t(std::min(from, original.size())),
            original.end(), saved.begin() + std::ptrdiff_t(std::min(from, saved.size())), saved.end());
        const auto at = std::size_t(differs.second - saved.begin());
        if (saved.size() - at < run || saved.compare(at, run, std::string(run, 'x')) != 0)
            return -1;
        saved.erase(at, run);
        from = last = at;
    }
    return saved == original ? 100.0 * double(last) / double(std::max<std::size_t>(1, original.size())) : -1;
}

std::string fileText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The window first answers after all opening work, with the key pressed at mapping queued behind
// it: the last damage before a quiet spell is the end of opening.
int measureOpen(xcb_window_t window, long long launchNs, std::string_view lead)
{
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(connection);
    for (const xcb_keycode_t key : leadKeys(lead))
        press(key);
    press(keycodeFor('x'));
    Clock::time_point at;
    if (!waitForDamage(std::chrono::seconds(120), damage, &at))
        return 1;
    const auto sinceLaunch = [&](Clock::time_point when) {
        const auto wall = std::chrono::system_clock::now() - (Clock::now() - when);
        return std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count() - double(launchNs) / 1e6;
    };
    double last = sinceLaunch(at);
    while (waitForDamage(std::chrono::milliseconds(300), damage, &at))
        last = sinceLaunch(at);
    std::printf("open_ms %.0f\n", last);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 5 && std::string_view(argv[1]) == "inserted") {
        std::vector<std::size_t> runs;
        for (int i = 4; i < argc; ++i)
            runs.push_back(std::size_t(std::strtoul(argv[i], nullptr, 10)));
        const double share = insertedShare(fileText(argv[2]), fileText(argv[3]), runs);
        if (share < 0)
            std::printf("saved_as_typed no\n");
        else
            std::printf("saved_as_typed yes typed_at_pct %.1f\n", share);
        return share < 0 ? 1 : 0;
    }
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "open") {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return 1;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
        if (!extension || !extension->present)
            return 1;
        damageEvent = extension->first_event;
        free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
        const int result = measureOpen(xcb_window_t(std::strtoul(argv[2], nullptr, 0)), std::atoll(argv[3]),
            argc == 5 ? std::string_view(argv[4]) : std::string_view());
        xcb_disconnect(connection);
        return result;
    }
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr, "usage: typing_probe WINDOW-ID KEYS RUN-KEYS RUN-RATE [LEAD-KEYS [NOTE]]\n"
                             "       typing_probe open WINDOW-ID LAUNCH-NS [LEAD-KEYS]\n"
                             "       typing_probe inserted ORIGINAL SAVED COUNT...\n");
        return 2;
    }
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const int keys = std::atoi(argv[2]);
    const int runKeys = std::atoi(argv[3]);
    const double rate = std::atof(argv[4]);
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return 1;
    damageEvent = extension->first_event;
    free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    const xcb_damage_damage_t damage = xcb_generate_id(connection);
    xcb_damage_create(connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(connection);
    const xcb_keycode_t letter = keycodeFor('x');
    Clock::time_point at;
    const char* note = argc == 7 ? argv[6] : nullptr;
    if (argc >= 6) {
        for (const xcb_keycode_t key : leadKeys(argv[5]))
            press(key);
    }
    while (waitForDamage(std::chrono::milliseconds(300), damage, &at)) {
    }

    std::vector<double> latencies;
    for (int i = 0; i < keys; ++i) {
        const auto start = Clock::now();
        press(letter);
        if (waitForDamage(std::chrono::seconds(60), damage, &at))
            latencies.push_back(ms(at - start));
        // Let the window settle (the caret blink aside) before the next key.
        while (waitForDamage(std::chrono::milliseconds(60), damage, &at)) {
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];

    const auto interval = std::chrono::duration<double>(1.0 / rate);
    const auto runStart = Clock::now();
    for (int i = 0; i < runKeys; ++i) {
        std::this_thread::sleep_until(runStart + std::chrono::duration_cast<Clock::duration>(interval * i));
        press(letter);
    }
    const auto lastKey = Clock::now();
    Clock::time_point caughtUp = lastKey;
    if (note) {
        const auto before = fileStamp(note);
        const xcb_keycode_t control = keycodeFor(0xffe3);
        xcb_test_fake_input(connection, XCB_KEY_PRESS, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        press(keycodeFor('s'));
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, control, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
        const auto deadline = lastKey + std::chrono::minutes(10);
        while (fileStamp(note) == before && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        caughtUp = Clock::now();
        while (waitForDamage(std::chrono::milliseconds(400), damage, &at)) {
        }
    } else {
        while (waitForDamage(std::chrono::milliseconds(400), damage, &at))
            caughtUp = at;
    }
    std::printf("key_to_repaint_median_ms %.1f keys %zu behind_after_run_ms %.0f\n", median, latencies.size(),
        std::max(0.0, ms(caughtUp - lastKey)));
    xcb_disconnect(connection);
    return 0;
}
