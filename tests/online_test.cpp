// Two real games online, each on an X server of its own (the host's on
// DISPLAY, the joiner's on RALLY_JOIN_DISPLAY), the joiner's datagrams going
// through the tests' relay (support/udp_relay.h), which delays, shuffles,
// drops, doubles and cuts them. The keys are pressed into each game's own
// X server; what the two courts show is read back from both servers.
#include "game_scene.h"
#include "program_run.h"
#include "screen_capture.h"
#include "udp_relay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <enet/enet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the host's and the joiner's hello carry: the game's tag and the protocol version.
constexpr enet_uint32 helloTag = 0x52410000;
constexpr enet_uint32 refusedVersionTag = 0x52410100;
constexpr int otherVersion = 99;

std::string hostDisplay()
{
    return std::getenv("DISPLAY");
}

std::string joinDisplay()
{
    const char* display = std::getenv("RALLY_JOIN_DISPLAY");
    if (display == nullptr)
        throw std::runtime_error("no RALLY_JOIN_DISPLAY: run this through with_xvfb.sh twice");
    return display;
}

// The X helpers of screen_capture.h work on DISPLAY: this points it at one
// server for a while. The test has one thread.
class OnDisplay {
public:
    explicit OnDisplay(const std::string& display) : before(hostDisplay()) { setenv("DISPLAY", display.c_str(), 1); }
    ~OnDisplay() { setenv("DISPLAY", before.c_str(), 1); }
    OnDisplay(const OnDisplay&) = delete;
    OnDisplay& operator=(const OnDisplay&) = delete;

private:
    std::string before;
};

// One game's X server, read straight through Xlib: quick enough to watch a
// paddle frame by frame.
class Screen {
public:
    explicit Screen(const std::string& name) : display(XOpenDisplay(name.c_str()))
    {
        if (display == nullptr)
            throw std::runtime_error("cannot open display " + name);
    }
    ~Screen() { XCloseDisplay(display); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    Image grab(const GameWindow& window, int x = 0, int y = 0, int width = screenWidth, int height = screenHeight)
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), window.x + x, window.y + y,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            throw std::runtime_error("cannot read the screen");
        Image result;
        result.width = width;
        result.height = height;
        result.pixels.reserve(static_cast<std::size_t>(width * height));
        for (int row = 0; row < height; row++)
            for (int column = 0; column < width; column++) {
                const unsigned long pixel = XGetPixel(image, column, row);
                result.pixels.push_back(Colour{static_cast<std::uint8_t>((pixel & image->red_mask) >> 16),
                                               static_cast<std::uint8_t>((pixel & image->green_mask) >> 8),
                                               static_cast<std::uint8_t>(pixel & image->blue_mask)});
            }
        XDestroyImage(image);
        return result;
    }

private:
    Display* display;
};

int countDifferences(const Image& a, const Image& b)
{
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i++)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

// One side's game: the program, its X server and its window there.
struct Player {
    std::string display;
    std::unique_ptr<Program> program;
    std::unique_ptr<Screen> screen;
    GameWindow window;
    const char* upKey;
    const char* downKey;

    std::string errors() const { return program->errorOutputSoFar(); }
    bool says(const std::string& text) const { return errors().find(text) != std::string::npos; }
    void press(const std::string& key)
    {
        OnDisplay on(display);
        pressKey(key);
    }
    void release(const std::string& key)
    {
        OnDisplay on(display);
        releaseKey(key);
    }
    void tap(const std::string& key)
    {
        OnDisplay on(display);
        tapKey(key, 0.1);
    }
    Image court() { return screen->grab(window); }
};

std::unique_ptr<Program> startGame(const GameDirectory& directory, const std::string& display,
                                   const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {"--windowed", "--mute"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // No router search from the tests' games: it would leave this machine.
    return std::make_unique<Program>(RALLY_PROGRAM, directory.path,
                                     std::vector<std::string>{"DISPLAY=" + display, "RALLY_NO_PORT_MAPPING=1"}, all);
}

// Waits up to `seconds` for `condition`; whether it came.
template <typename Condition>
bool waitFor(double seconds, Condition condition)
{
    const double deadline = nowSeconds() + seconds;
    while (nowSeconds() < deadline) {
        if (condition())
            return true;
        sleepSeconds(0.02);
    }
    return condition();
}

void showWindow(Player& player)
{
    OnDisplay on(player.display);
    const std::optional<GameWindow> window =
        waitForGameWindow("rally", screenWidth, screenHeight, 30, [&] { return player.program->running(); });
    ASSERT_TRUE(window.has_value()) << "no window on " << player.display << describeEndOf(*player.program);
    player.window = *window;
    player.screen = std::make_unique<Screen>(player.display);
    // No window manager: the keyboard follows the pointer.
    pointAt(window->x + window->width / 2, window->y + window->height / 2);
}

// A crafted hello of another protocol version, as a game of another release
// would send: the host says so and refuses it, with its own version.
void helloOfAnotherVersion(int port, enet_uint32& refusal)
{
    ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(client, nullptr);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    enet_host_connect(client, &address, 2, helloTag | otherVersion);
    refusal = 0;
    ENetEvent event;
    const double deadline = nowSeconds() + 10;
    while (nowSeconds() < deadline && refusal == 0)
        if (enet_host_service(client, &event, 50) > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT)
            refusal = event.data;
    enet_host_destroy(client);
}

// The link each case plays through, and how the match ends.
enum class Ending { hostEscapes, joinerEscapes, joinerKilled };
struct Case {
    const char* name;
    int roundTripMilliseconds;
    Ending ending;
};
const Case cases[] = {
    {"no delay, the host presses Escape", 0, Ending::hostEscapes},
    {"50 ms, the joiner presses Escape", 50, Ending::joinerEscapes},
    {"150 ms, the joiner's game killed", 150, Ending::joinerKilled},
};

class Online : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }
    static void TearDownTestSuite() { enet_deinitialize(); }
};

// Both courts after a pause, pixel for pixel, PAUSED on both.
void expectSameCourts(Player& host, Player& joiner, const std::string& when)
{
    Image hostCourt;
    Image joinerCourt;
    // The pause reaches the other side within the link's delay; what is
    // shown then stays.
    const bool same = waitFor(10, [&] {
        hostCourt = host.court();
        joinerCourt = joiner.court();
        return countDifferences(hostCourt, joinerCourt) == 0 && pausedGlyphsMissing(hostCourt) == 0;
    });
    EXPECT_TRUE(same) << when << ": " << countDifferences(hostCourt, joinerCourt)
                      << " pixels differ between the courts; PAUSED misses " << pausedGlyphsMissing(hostCourt)
                      << " pixels on the host's: " << keep(hostCourt, "online-host") << " "
                      << keep(joinerCourt, "online-joiner");
}

// The step a game says it plays on from once the other is back, or -1.
int stepPlayedOnFrom(const std::string& errors)
{
    const std::string line = "the other player is back: playing on from step ";
    const std::size_t at = errors.find(line);
    if (at == std::string::npos || errors.find('\n', at) == std::string::npos)
        return -1;
    return std::atoi(errors.c_str() + at + line.size());
}

// The first row of a paddle's strip (at `paddleX`) that is not the court's.
int paddleTop(const Image& strip, int paddleX)
{
    for (int y = 0; y < strip.height; y++)
        for (int x = 0; x < strip.width; x++)
            if (strip.at(x, y) != gamePictures().shown(gamePictures().court.at(paddleX + x, y)))
                return y;
    return -1;
}

// Seconds until the paddle's strip of `player`'s court is not `before`.
double secondsUntilChanged(Player& player, int paddleX, const Image& before, double start, double bound)
{
    while (nowSeconds() - start < bound) {
        if (countDifferences(player.screen->grab(player.window, paddleX, 0, paddleWidth, screenHeight), before) > 0)
            return nowSeconds() - start;
    }
    return bound;
}

TEST_P(Online, TwoGamesThroughALossyLateLinkShowOneMatch)
{
    const Case c = GetParam();
    const int hostPort = freeUdpPort();
    const int oneWay = c.roundTripMilliseconds / 2;
    UdpRelay relay(hostPort, 29);
    LinkFaults faults;
    faults.delayMilliseconds = oneWay;
    faults.jitterMilliseconds = std::max(2, oneWay / 3);  // enough for datagrams to overtake each other
    faults.dropRate = 0.03;
    faults.burstRate = 0.004;
    faults.burstLength = 6;
    faults.duplicateRate = 0.02;
    relay.setFaults(faults);

    GameDirectory hostDirectory("online-host");
    GameDirectory joinerDirectory("online-joiner");
    Player host{hostDisplay(), startGame(hostDirectory, hostDisplay(), {"--host=" + std::to_string(hostPort)}),
                nullptr, {}, "q", "a"};
    ASSERT_TRUE(waitFor(20, [&] { return host.says("waiting for a player on UDP port"); })) << host.errors();

    // A game of another version is refused, and the host waits on.
    enet_uint32 refusal = 0;
    helloOfAnotherVersion(hostPort, refusal);
    EXPECT_EQ(refusal & 0xffffff00u, refusedVersionTag) << std::hex << refusal;
    EXPECT_TRUE(waitFor(5, [&] { return host.says("it speaks protocol version 99, this game version 1"); }))
        << host.errors();

    Player joiner{joinDisplay(),
                  startGame(joinerDirectory, joinDisplay(), {"--join=127.0.0.1:" + std::to_string(relay.port())}),
                  nullptr, {}, "p", "l"};
    ASSERT_TRUE(waitFor(20, [&] { return joiner.says("joined the game at"); })) << joiner.errors();
    ASSERT_TRUE(waitFor(10, [&] { return host.says("a player joined from"); })) << host.errors();
    showWindow(host);
    showWindow(joiner);
    ASSERT_FALSE(HasFatalFailure());

    // Random held keys on both sides, each its own paddle.
    std::mt19937 chances(static_cast<std::uint32_t>(c.roundTripMilliseconds + 7));
    std::vector<std::pair<Player*, std::string>> held;
    for (int change = 0; change < 24; change++) {
        Player& player = chances() % 2 ? host : joiner;
        const std::string key = chances() % 2 ? player.upKey : player.downKey;
        player.press(key);
        held.emplace_back(&player, key);
        if (held.size() > 1 && chances() % 2) {
            held.front().first->release(held.front().second);
            held.erase(held.begin());
        }
        sleepSeconds(0.05 + 0.01 * static_cast<double>(chances() % 20));
    }
    for (auto& [player, key] : held)
        player->release(key);

    // The pause, pressed on the host: the same court on both, PAUSED.
    host.tap("space");
    expectSameCourts(host, joiner, "paused after random keys");

    // Still paused: each one's own paddle at once, the other's within the link's delay.
    joiner.tap("space");  // either resumes
    ASSERT_TRUE(waitFor(5, [&] { return pausedGlyphsMissing(host.court()) > 0; })) << "the joiner did not resume";
    for (Player* mover : {&host, &joiner}) {
        Player& other = mover == &host ? joiner : host;
        const int paddleX = mover == &host ? leftPaddleX : rightPaddleX;
        const Image before = mover->screen->grab(mover->window, paddleX, 0, paddleWidth, screenHeight);
        const Image beforeThere = other.screen->grab(other.window, paddleX, 0, paddleWidth, screenHeight);
        // Towards the middle, so that no wall stops it.
        const std::string key = paddleTop(before, paddleX) < screenHeight / 2 ? mover->downKey : mover->upKey;
        const double start = nowSeconds();
        mover->press(key);
        const double own = secondsUntilChanged(*mover, paddleX, before, start, 3);
        const double there = secondsUntilChanged(other, paddleX, beforeThere, start, 5);
        mover->release(key);
        std::cout << c.name << ": " << (mover == &host ? "the host's" : "the joiner's") << " paddle moved after "
                  << own * 1000 << " ms on its own screen, " << there * 1000 << " ms on the other\n";
        EXPECT_LT(own, 1.0);
        EXPECT_LT(there, 1.0 + oneWay / 1000.0 * 2);
        if (oneWay >= 50) {
            EXPECT_LT(own, there) << "the own paddle waits for the link";
        }
    }

    // The link cut for 3 s: both wait, nothing moves; then play goes on.
    relay.cut(true);
    ASSERT_TRUE(waitFor(5, [&] {
        return host.says("nothing from the other player for 1 s: waiting") &&
               joiner.says("nothing from the other player for 1 s: waiting");
    })) << host.errors()
        << joiner.errors();
    // The line is said as the frame that shows the waiting sign is drawn;
    // on a busy machine the screen may show it a moment later.
    sleepSeconds(0.4);
    const Image stillHost = host.court();
    sleepSeconds(1);
    EXPECT_EQ(countDifferences(stillHost, host.court()), 0) << "the host's court moves while the link is cut";
    sleepSeconds(0.2);
    relay.cut(false);
    int hostBack = -1;
    int joinerBack = -1;
    ASSERT_TRUE(waitFor(8, [&] {
        hostBack = stepPlayedOnFrom(host.errors());
        joinerBack = stepPlayedOnFrom(joiner.errors());
        return hostBack >= 0 && joinerBack >= 0;
    })) << host.errors()
        << joiner.errors();
    std::cout << c.name << ": back from steps " << hostBack << " and " << joinerBack << "\n";
    // Each from its present step, which may lead the other's by what the link allows.
    EXPECT_LE(std::abs(hostBack - joinerBack), 8);

    // Random datagrams at the host's port, and a third player: refused, the match unmoved by either.
    {
        const int stray = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(hostPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<unsigned char> bytes(1400);
        for (int datagram = 0; datagram < 3000; datagram++) {
            for (unsigned char& byte : bytes)
                byte = static_cast<unsigned char>(chances());
            sendto(stray, bytes.data(), 1 + chances() % bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(stray);
    }
    GameDirectory thirdDirectory("online-third");
    std::unique_ptr<Program> third =
        startGame(thirdDirectory, joinDisplay(), {"--join=127.0.0.1:" + std::to_string(hostPort)});
    const ProgramEnd thirdEnd = third->waitForEnd(30);
    EXPECT_TRUE(thirdEnd.exited && thirdEnd.status == 1) << thirdEnd.errorOutput;
    EXPECT_NE(thirdEnd.errorOutput.find("already has two players"), std::string::npos) << thirdEnd.errorOutput;
    EXPECT_TRUE(host.says("the game already has two players")) << host.errors();
    joiner.tap("space");
    expectSameCourts(host, joiner, "paused after the stray datagrams and the third player");
    for (Player* player : {&host, &joiner}) {
        EXPECT_FALSE(player->says("the matches differed")) << player->errors();
        EXPECT_TRUE(player->program->running()) << describeEndOf(*player->program);
    }

    // The end.
    if (c.ending == Ending::joinerKilled) {
        const double killed = nowSeconds();
        kill(joiner.program->pid(), SIGKILL);
        const ProgramEnd hostEnd = host.program->waitForEnd(25);
        EXPECT_TRUE(hostEnd.exited && hostEnd.status == 1) << hostEnd.errorOutput;
        EXPECT_NE(hostEnd.errorOutput.find("nothing from the other player for 10 s: the game ends"), std::string::npos)
            << hostEnd.errorOutput;
        EXPECT_GE(hostEnd.seconds, 0.0);
        const double waited = nowSeconds() - killed;
        EXPECT_GT(waited, 9.5) << "the host gave up before 10 s";
        return;
    }
    Player& leaving = c.ending == Ending::hostEscapes ? host : joiner;
    Player& staying = c.ending == Ending::hostEscapes ? joiner : host;
    leaving.tap("Escape");
    const ProgramEnd leavingEnd = leaving.program->waitForEnd(15);
    const ProgramEnd stayingEnd = staying.program->waitForEnd(15);
    EXPECT_TRUE(leavingEnd.exited && leavingEnd.status == 0) << leavingEnd.errorOutput;
    EXPECT_TRUE(stayingEnd.exited && stayingEnd.status == 0) << stayingEnd.errorOutput;
    EXPECT_NE(stayingEnd.errorOutput.find("the other player ended the game"), std::string::npos)
        << stayingEnd.errorOutput;
}

INSTANTIATE_TEST_SUITE_P(Links, Online, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& link) {
                             return "roundTrip" + std::to_string(link.param.roundTripMilliseconds);
                         });

// A host of another version: the joiner says so, naming both, and ends.
TEST(OnlineRefusal, AJoinerToAHostOfAnotherVersionSaysSoNamingBoth)
{
    ASSERT_EQ(enet_initialize(), 0);
    const int port = freeUdpPort();
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    ENetHost* otherHost = enet_host_create(&address, 2, 2, 0, 0);
    ASSERT_NE(otherHost, nullptr);
    GameDirectory directory("online-version");
    std::unique_ptr<Program> joiner = startGame(directory, hostDisplay(), {"--join=127.0.0.1:" + std::to_string(port)});
    bool refused = false;
    ENetEvent event;
    const double deadline = nowSeconds() + 30;
    while (joiner->running() && nowSeconds() < deadline) {
        if (enet_host_service(otherHost, &event, 20) > 0 && event.type == ENET_EVENT_TYPE_CONNECT && !refused) {
            enet_peer_disconnect(event.peer, refusedVersionTag | otherVersion);
            refused = true;
        }
    }
    const ProgramEnd end = joiner->waitForEnd(10);
    enet_host_destroy(otherHost);
    enet_deinitialize();
    EXPECT_TRUE(refused) << "the joiner never said hello";
    EXPECT_TRUE(end.exited && end.status == 1) << end.errorOutput;
    EXPECT_NE(end.errorOutput.find("speaks protocol version 99, this one version 1: both players need the same version"),
              std::string::npos)
        << end.errorOutput;
}

}  // namespace
