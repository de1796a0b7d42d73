// The score's digits as a player sees them on a page: the library's 8 x 8
// font, drawn at the scores' corners.
#pragma once

#include "rules/court.h"

#include <string>

// The digits of the library's 8 x 8 font as a player sees them, '#' for
// the pixels written: each score's digits stand in cells of 8 x 8 from its
// corner, (140, 6) on the left and (379, 6) on the right.
inline const char* const digitGlyphs[10][8] = {
    {".#####..", "##..###.", "##.####.", "####.##.", "###..##.", "##...##.", ".#####..", "........"},
    {"..##....", ".###....", "..##....", "..##....", "..##....", "..##....", "######..", "........"},
    {".####...", "##..##..", "....##..", "..###...", ".##.....", "##..##..", "######..", "........"},
    {".####...", "##..##..", "....##..", "..###...", "....##..", "##..##..", ".####...", "........"},
    {"...###..", "..####..", ".##.##..", "##..##..", "#######.", "....##..", "...####.", "........"},
    {"######..", "##......", "#####...", "....##..", "....##..", "##..##..", ".####...", "........"},
    {"..###...", ".##.....", "##......", "#####...", "##..##..", "##..##..", ".####...", "........"},
    {"######..", "##..##..", "....##..", "...##...", "..##....", "..##....", "..##....", "........"},
    {".####...", "##..##..", "##..##..", ".####...", "##..##..", "##..##..", ".####...", "........"},
    {".####...", "##..##..", "##..##..", ".#####..", "....##..", "...##...", ".###....", "........"},
};
inline const int scoreCorners[2] = {leftScoreX, rightScoreX};
inline const int scoreTop = scoreY;

// Whether the score `score`, printed at its corner `left`, writes the pixel
// (x, y) of the page.
inline bool glyphPixel(int score, int left, int x, int y)
{
    const std::string digits = std::to_string(score);
    const int cell = (x - left) / 8;
    if (x < left || y < scoreTop || y >= scoreTop + 8 || cell >= int(digits.size()))
        return false;
    return digitGlyphs[digits[std::size_t(cell)] - '0'][y - scoreTop][(x - left) % 8] == '#';
}
