#include "protocol/game_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/notation.h"

namespace {

// The knights out and back: every fourth position is the one four plies before.
const char* const SHUFFLE[] = {"g1f3", "g8f6", "f3g1", "f6g8"};

// Restores the plies the game owes the repetition test.
class GameHistoryTest : public ::testing::Test {
  protected:
    ~GameHistoryTest() override { GameHistoryPlies = plies; }
    void Play(GameHistory& game, const std::string& move) {
        game.Push(ParseMove(move, game.Current()));
        GameHistoryPlies = int(game.Size()) - 1;
    }
    const int plies = GameHistoryPlies;
};

// However long the game grows, each position links to the one before it, where that one still
// lies: a search reading the older positions is never left with a dangling link.
TEST_F(GameHistoryTest, LinksStayValidAsTheGameGrowsAndShrinks) {
    GameHistory game;
    const Position* first = &game.StartNew();
    std::vector<const Position*> kept;
    for (int ply = 0; ply < 200; ++ply) {
        kept.push_back(&game.Current());
        Play(game, SHUFFLE[ply % 4]);
        ASSERT_EQ(game.Current().Previous, kept.back()) << ply;
        // Four plies back the knights stood as now; a real repetition from the second round on.
        EXPECT_EQ(game.Current().IsRepetition(), ply >= 3) << ply;
    }
    ASSERT_EQ(game.Size(), 201u);
    size_t chain = 0;
    const Position* oldest = nullptr;
    for (const Position* p = &game.Current(); p; p = p->Previous, ++chain) oldest = p;
    EXPECT_EQ(chain, game.Size());
    EXPECT_EQ(oldest, first);
    EXPECT_EQ(oldest->Fen(), Position().Fen());

    while (game.Pop()) ASSERT_EQ(&game.Current(), kept[game.Size() - 1]);
    EXPECT_EQ(game.Size(), 1u);
    EXPECT_EQ(&game.Current(), first);
}

TEST_F(GameHistoryTest, ResetStartsAGameWithNothingBehindIt) {
    GameHistory game;
    EXPECT_TRUE(game.Empty());
    EXPECT_FALSE(game.Pop());
    game.StartNew();
    Play(game, "e2e4");
    const Position after = game.Current();
    ASSERT_NE(after.Previous, nullptr);
    game.Reset(after);
    EXPECT_EQ(game.Size(), 1u);
    EXPECT_EQ(game.Current().Previous, nullptr);
    EXPECT_EQ(game.Current().Fen(), after.Fen());
    EXPECT_FALSE(game.Pop());
    game.Clear();
    EXPECT_TRUE(game.Empty());
}

} // namespace
