#include "game_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// A score as the game prints it ("%d") in the library's default font.
const TextMask& scoreText(int score)
{
    static std::map<int, TextMask> texts;
    auto found = texts.find(score);
    if (found == texts.end())
        found = texts.emplace(score, defaultFontText(std::to_string(score))).first;
    return found->second;
}

// The colour index that a sprite of the given size, its top-left at
// (left, top), puts at (x, y); 0 where it is see-through or absent.
int spriteIndex(const Picture& picture, int width, int height, int left, int top, int x, int y)
{
    const int u = x - left;
    const int v = y - top;
    if (u < 0 || v < 0 || u >= width || v >= height)
        return 0;
    return picture.at(u, v);
}

bool scoreGlyphAt(int score, int left, int x, int y)
{
    const TextMask& text = scoreText(score);
    const int u = x - left;
    const int v = y - scoreY;
    return u >= 0 && v >= 0 && u < text.width && v < text.height && text.at(u, v);
}

}  // namespace

const GamePictures& gamePictures()
{
    static const GamePictures pictures = [] {
        const std::string assets = RALLY_ASSETS;
        GamePictures loaded;
        loaded.court = readBmp(assets + "/back256.bmp");
        loaded.paddle = readBmp(assets + "/paddle.bmp");
        for (int i = 0; i < 8; i++)
            loaded.ball.push_back(readBmp(assets + "/N" + std::to_string(i) + ".bmp"));
        return loaded;
    }();
    return pictures;
}

Colour expectedAt(const Scene& scene, int x, int y)
{
    const GamePictures& pictures = gamePictures();
    if (scoreGlyphAt(scene.leftScore, leftScoreX, x, y) || scoreGlyphAt(scene.rightScore, rightScoreX, x, y))
        return pictures.shown(0);
    if (scene.ballShown) {
        const Picture& ball = pictures.ball[static_cast<std::size_t>(scene.ballFrame)];
        if (const int index = spriteIndex(ball, ballWidth, ballHeight, scene.ballX, scene.ballY, x, y))
            return pictures.shown(index);
    }
    if (const int index = spriteIndex(pictures.paddle, paddleWidth, paddleHeight, 0, scene.leftPaddleY, x, y))
        return pictures.shown(index);
    if (const int index =
            spriteIndex(pictures.paddle, paddleWidth, paddleHeight, rightPaddleX, scene.rightPaddleY, x, y))
        return pictures.shown(index);
    return pictures.shown(pictures.court.at(x, y));
}

int differences(const Image& shot, const Scene& scene, Box box)
{
    int count = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, screenHeight); y++)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, screenWidth); x++)
            if (shot.at(x, y) != expectedAt(scene, x, y))
                count++;
    return count;
}

OffCourt offCourt(const Image& shot)
{
    OffCourt off;
    std::ostringstream examples;
    for (int y = 0; y < screenHeight; y++) {
        for (int x = 0; x < screenWidth; x++) {
            const Colour expected = expectedAt(Scene{}, x, y);
            if (shot.at(x, y) == expected)
                continue;
            if (off.wrong++ < 3)
                examples << " (" << x << ", " << y << ") is " << describe(shot.at(x, y)) << " not "
                         << describe(expected) << ";";
            off.left = std::min(off.left, x);
            off.top = std::min(off.top, y);
            off.right = std::max(off.right, x);
            off.bottom = std::max(off.bottom, y);
        }
    }
    off.examples = examples.str();
    return off;
}

std::string OffCourt::describe() const
{
    return std::to_string(wrong) + " pixels differ from the court, from (" + std::to_string(left) + ", " +
           std::to_string(top) + ") to (" + std::to_string(right) + ", " + std::to_string(bottom) + ");" + examples;
}

std::string keep(const Image& shot, const std::string& label)
{
    const std::string directory = "/tmp/rally-end-to-end-failures";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-')
            c = '_';
    const std::string path = directory + "/" + name + "-" + label + ".png";
    try {
        std::filesystem::create_directories(directory);
        writePng(shot, path);
    } catch (const std::exception& failure) {
        return std::string("(screenshot not kept: ") + failure.what() + ")";
    }
    return "screenshot kept in " + path;
}
