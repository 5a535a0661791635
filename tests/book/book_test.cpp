/*
 * Checks that a Book turns the 16-byte entries of a Polyglot opening file into the right legal
 * move, or into none. Many tests craft entries, write them to a folder of their own, open a Book
 * on the file and compare the text of the probed move. Others compare against a separate reader of
 * real books, or against the moves of games from which the polyglot program built a book. Probes
 * go through ProbeAt, which refreshes the position's legal moves first, because Book chooses from
 * the list it is handed. Line plays a game move by move to reach the positions to probe.
 */
#include "book/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "book/open_files.h"
#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;
using polyglot::Book;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// A game line: every position stays alive, since a child keeps a pointer to its parent.
class Line {
  public:
    explicit Line(const std::string& fen = START) { positions.push_back(std::make_unique<Position>(fen)); }

    // The reference stays good while the vector grows, since the positions live on the heap. After
    // a Play it still names the old position, so callers must ask again to get the new one.
    Position& Current() { return *positions.back(); }

    // The legal move of the current position written as text, or MOVE_NONE.
    Move Find(const std::string& text) {
        Position& pos = Current();
        // The list is rebuilt on each call, so Find overwrites the Moves of the current position,
        // and a second Find on the same position starts from a full list again.
        pos.GenerateLegalMoves();
        for (int i = 0; i < pos.MoveListSize(); ++i)
            if (MoveToText(pos.Moves[i].move, *pos.Rules) == text) return pos.Moves[i].move;
        return MOVE_NONE;
    }

    // A failed ASSERT leaves only this function: the line stays at the position before the bad
    // move and the calling test goes on, with the failure recorded.
    void Play(const std::string& text) {
        const Move m = Find(text);
        ASSERT_NE(m, MOVE_NONE) << text << " in " << Current().Fen();
        // The move was found in the parent's list, so the child is built on the parent and the
        // move applied to it. It is appended only once that has worked, which keeps Current() from
        // ever being a position without its move.
        auto child = std::make_unique<Position>(&Current());
        ASSERT_TRUE(child->ApplyMove(m)) << text;
        positions.push_back(std::move(child));
    }

    void Play(const std::vector<std::string>& moves) {
        for (const std::string& m : moves) Play(m);
    }

  private:
    // The root comes first, and each later position was built on the one before it. Holding them
    // by pointer keeps those parent addresses fixed when the vector reallocates.
    std::vector<std::unique_ptr<Position>> positions;
};

// Probes pos over its own legal moves.
std::optional<Move> ProbeAt(Book& book, Position& pos, bool deterministic) {
    // Probe receives the list and its length from here, so both must belong to pos at this moment;
    // a list left over from another position would be matched against the wrong moves.
    pos.GenerateLegalMoves();
    return book.Probe(pos, deterministic, pos.Moves, pos.MoveListSize());
}

// Castling is written as the king's two-square move, such as e1g1. An absent move becomes "none",
// which no coordinate text can equal, so one string comparison covers both outcomes.
std::string Text(std::optional<Move> m) { return m ? MoveToText(*m, STANDARD_CASTLING) : "none"; }

// A book file read independently of the engine: every entry, by key, in file order.
struct RawEntry {
    uint16_t move;
    uint16_t weight;
};
using RawBook = std::multimap<uint64_t, RawEntry>;

// A multimap keeps entries of equal key in the order they were inserted, which here is file order.
// A read of fewer than 16 bytes ends the loop, so a partial tail is dropped and a file that cannot
// be opened gives an empty map.
RawBook ReadRaw(const fs::path& file) {
    RawBook raw;
    std::ifstream in(file, std::ios::binary);
    unsigned char b[16];
    while (in.read(reinterpret_cast<char*>(b), 16)) {
        uint64_t key = 0;
        // Each step pushes the earlier bytes up by eight bits, so the first byte of the file ends
        // as the top byte of the key whatever the byte order of the machine.
        for (int i = 0; i < 8; ++i) key = key << 8 | b[i];
        // Bytes 12 to 15, the learn field, are read to stay in step with the next entry but are
        // not kept.
        raw.insert({key, {uint16_t(b[8] << 8 | b[9]), uint16_t(b[10] << 8 | b[11])}});
    }
    return raw;
}

// A book move as coordinate text for pos; castling (the king taking its own rook) as the king's
// two-square move.
std::string BookMoveText(uint16_t m, const Position& pos) {
    // The low six bits are the destination and the next six the origin. For example 796 is 12 * 64
    // + 28, origin 12 (e2) and destination 28 (e4).
    const Square from = (m >> 6) & 63, to = m & 63;
    std::string text = SquareToText(from) + SquareToText(to);
    // Codes 1 to 4 pick n, b, r and q; code 0 means no promotion and adds nothing.
    if (int promotion = (m >> 12) & 7) text += "nbrq"[promotion - 1];
    // Only a king of the side to move is rewritten. Without this check a rook or queen going from
    // e1 to h1 would also be turned into e1g1.
    if (pos.Board[from] == MakePiece(KING, pos.Side())) {
        static const std::map<std::string, std::string> castling = {
            {"e1h1", "e1g1"}, {"e1a1", "e1c1"}, {"e8h8", "e8g8"}, {"e8a8", "e8c8"}};
        if (auto it = castling.find(text); it != castling.end()) text = it->second;
    }
    return text;
}

// Entry bytes in file order: key, move, weight, learn, all big-endian.
struct Crafted {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

// Squares count from a1 = 0 along the rank to h8 = 63, so e2e4 gives 12 << 6 | 28 = 796. The
// promotion piece comes from its own argument: a7a8 with 4 gives 16384 + 3072 + 56 = 19512. A
// fifth character in the text would be ignored.
uint16_t PolyglotMove(const std::string& text, int promotion = 0) {
    auto square = [&](int i) { return (text[i] - 'a') + 8 * (text[i + 1] - '1'); };
    return uint16_t(promotion << 12 | square(0) << 6 | square(2));
}

// Entries are written in the order given, without sorting. Book finds a key by binary search, so
// callers list their entries by ascending key.
std::string Bytes(const std::vector<Crafted>& entries) {
    std::string bytes;
    for (const Crafted& e : entries) {
        // The conversion to char keeps only the low eight bits, so shifting by 56, 48 and so on
        // down to 0 writes the key from its top byte to its lowest with no mask.
        for (int i = 7; i >= 0; --i) bytes += char(e.key >> (8 * i));
        bytes += char(e.move >> 8), bytes += char(e.move);
        bytes += char(e.weight >> 8), bytes += char(e.weight);
        // The learn field is zero here; its four bytes are still needed to bring the entry to 16.
        bytes += std::string(4, '\0');
    }
    return bytes;
}

// Gives each test an empty folder for its book files and removes it afterwards. The process id and
// the test name in the folder's name keep tests that run at the same time out of each other's
// files.
class BookFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ostravik_book_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The flag outlives a single test, so it is put back here, where it also happens when an
        // ASSERT has left the test body early.
        Chess960Notation = false;
        fs::remove_all(dir);
    }

    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const fs::path file = dir / name;
        // The stream is a temporary, closed at the end of this statement, so all bytes are written
        // before a caller opens the path. An existing file is emptied and refilled in place, not
        // replaced, which AReadFailingPartWayEndsTheProbe relies on.
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string Write(const std::string& name, const std::vector<Crafted>& entries) {
        return WriteBytes(name, Bytes(entries));
    }

    fs::path dir;
};

uint64_t KeyOf(const std::string& fen) { return Position(fen).Hash; }

// Computed while the program's globals are initialised, before any test runs, so Position must be
// able to hash without a set-up step in a test.
const uint64_t START_KEY = KeyOf(START);

TEST_F(BookFiles, EntriesAreFoundWhereverTheyLie) {
    const uint16_t e2e4 = PolyglotMove("e2e4");
    struct Case {
        const char* what;
        std::vector<Crafted> entries;
    };
    // The wanted key stands at index 0 of 1, 0 of 3, 3 of 4 and 3 of 6, so the search has to end
    // at both borders as well as inside. The other entries carry move 0, from a1 to a1, which is
    // never legal: meeting one of them by mistake would show as "none".
    const std::vector<Case> cases = {
        {"single entry", {{START_KEY, e2e4, 1}}},
        {"first of several", {{START_KEY, e2e4, 1}, {START_KEY + 1, 0, 1}, {START_KEY + 2, 0, 1}}},
        {"last entry", {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {START_KEY, e2e4, 1}}},
        {"middle of many",
         {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {START_KEY, e2e4, 1}, {~0ull - 1, 0, 1}, {~0ull, 0, 1}}},
    };
    for (const Case& c : cases) {
        Book book(Write("book.bin", c.entries), 1);
        EXPECT_EQ(book.EntryCount(), c.entries.size()) << c.what;
        // With a single entry for the key, the weighted draw has no choice and must agree with the
        // deterministic answer.
        for (bool deterministic : {true, false}) {
            Position pos;
            EXPECT_EQ(Text(ProbeAt(book, pos, deterministic)), "e2e4") << c.what;
        }
    }
}

TEST_F(BookFiles, KeysOutsideTheFileGiveNoMove) {
    // Keys below, between and above those of the file.
    Book book(Write("book.bin",
                    {{START_KEY - 5, PolyglotMove("e2e4"), 1}, {START_KEY + 5, PolyglotMove("d2d4"), 1}}),
              1);
    // START lies strictly between the two stored keys, and both stored moves are legal there, so
    // accepting the nearest key in place of an equal one would show up as e2e4 or d2d4.
    for (const char* fen : {START, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", "8/8/8/8/8/8/8/K1k5 b - - 0 1"}) {
        Position pos(fen);
        EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none") << fen;
        EXPECT_EQ(Text(ProbeAt(book, pos, false)), "none") << fen;
    }
}

// Equal weights: the deterministic choice is the first entry of the collection, which starts at
// the entry the binary search met and goes downwards from it first.
TEST_F(BookFiles, TiesGoToTheEntryMetFirst) {
    const uint16_t e2e4 = PolyglotMove("e2e4"), d2d4 = PolyglotMove("d2d4");
    // Two entries: the search meets index 0 (e2e4) and collects d2d4 after it.
    Book met0(Write("a.bin", {{START_KEY, e2e4, 3}, {START_KEY, d2d4, 3}}), 1);
    // Three entries: the search meets index 1 (d2d4) and collects e2e4 below it next.
    Book met1(Write("b.bin", {{START_KEY, e2e4, 3}, {START_KEY, d2d4, 3}, {START_KEY + 1, 0, 9}}), 1);
    Position pos;
    EXPECT_EQ(Text(ProbeAt(met0, pos, true)), "e2e4");
    EXPECT_EQ(Text(ProbeAt(met1, pos, true)), "d2d4");

    std::map<std::string, int> counts;
    // The random mode must not favour the entry met first. Two weights of 3 give each move one
    // half, 2000 of 4000 draws, with a standard deviation of about 32, so a margin of 200 is some
    // six deviations. The third entry has another key, and its weight of 9 must not enter the sum.
    for (int i = 0; i < 4000; ++i) ++counts[Text(ProbeAt(met1, pos, false))];
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts["e2e4"], 2000, 200);
    EXPECT_NEAR(counts["d2d4"], 2000, 200);
}

// Weights whose sum passes 32767: every entry keeps its share.
TEST_F(BookFiles, HeavyWeightsKeepTheirShares) {
    Book book(Write("heavy.bin", {{START_KEY, PolyglotMove("e2e4"), 40000},
                                  {START_KEY, PolyglotMove("d2d4"), 10000},
                                  {START_KEY, PolyglotMove("c2c4"), 10000}}),
              99);
    Position pos;
    std::map<std::string, int> counts;
    // The weights add up to 60000, so the expected counts are 6000 * 40000 / 60000 = 4000 and 1000
    // for each of the others. A sum or draw limited to 15 bits could not reach the upper part of
    // that range and would shift these shares. The margins are at least five standard deviations.
    for (int i = 0; i < 6000; ++i) ++counts[Text(ProbeAt(book, pos, false))];
    EXPECT_NEAR(counts["e2e4"], 4000, 250);
    EXPECT_NEAR(counts["d2d4"], 1000, 150);
    EXPECT_NEAR(counts["c2c4"], 1000, 150);
}

TEST_F(BookFiles, WeightZeroIsNeverDrawnAndAllZeroIsNoBookMove) {
    Position pos;
    Book mixed(
        Write("mixed.bin", {{START_KEY, PolyglotMove("d2d4"), 0}, {START_KEY, PolyglotMove("e2e4"), 10}}), 7);
    // The entry of weight 0 stands first in the file, so being met first must not be enough to get
    // it chosen.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(Text(ProbeAt(mixed, pos, false)), "e2e4");
    EXPECT_EQ(Text(ProbeAt(mixed, pos, true)), "e2e4");

    Book zero(Write("zero.bin", {{START_KEY, PolyglotMove("d2d4"), 0}, {START_KEY, PolyglotMove("e2e4"), 0}}),
              7);
    // With a total weight of zero there is nothing to draw from, and the deterministic mode must
    // not fall back on the first entry either.
    EXPECT_EQ(Text(ProbeAt(zero, pos, false)), "none");
    EXPECT_EQ(Text(ProbeAt(zero, pos, true)), "none");
}

TEST_F(BookFiles, MovesDecodeToTheListMoves) {
    const char* castlings = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    // Only White's short right is missing; the rook still stands on h1. The entry e1h1 then fits
    // no legal move, while the long castling still does.
    const char* noShortRight = "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1";
    const char* blackCastlings = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
    // The knight on b8 gives the pawn a capture that promotes, besides the plain step to a8.
    const char* promotion = "1n6/P7/8/8/8/2k5/8/K7 w - - 0 1";
    const char* enPassant = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1";
    struct Case {
        const char* fen;
        const char* bookMove;
        int promotion;
        const char* expected; // the list move's text, or "none"
        // Compared only when a move is found, so the NORMAL in the rows that expect "none" has no
        // effect.
        MoveType type;
    };
    const std::vector<Case> cases = {
        {castlings, "e1h1", 0, "e1g1", CASTLING},      {castlings, "e1a1", 0, "e1c1", CASTLING},
        {blackCastlings, "e8h8", 0, "e8g8", CASTLING}, {blackCastlings, "e8a8", 0, "e8c8", CASTLING},
        {castlings, "e1g1", 0, "e1g1", CASTLING},  // the plain king move agrees with castling too
        {noShortRight, "e1h1", 0, "none", NORMAL}, // without the right it is a king move onto its rook
        {noShortRight, "e1a1", 0, "e1c1", CASTLING},   {promotion, "a7a8", 4, "a7a8q", PROMOTION},
        {promotion, "a7a8", 3, "a7a8r", PROMOTION},    {promotion, "a7a8", 2, "a7a8b", PROMOTION},
        {promotion, "a7a8", 1, "a7a8n", PROMOTION},    {promotion, "a7b8", 1, "a7b8n", PROMOTION},
        {promotion, "a7a8", 5, "none", NORMAL},                                            // no such piece
        {enPassant, "e5d6", 0, "e5d6", ENPASSANT},     {START, "e2e5", 0, "none", NORMAL}, // not a legal move
    };
    for (const Case& c : cases) {
        Position pos(c.fen);
        // The entry is stored under this position's own hash, so its key is sure to be present: a
        // "none" can only come from decoding the move or matching it to the list.
        Book book(Write("book.bin", {{pos.Hash, PolyglotMove(c.bookMove, c.promotion), 1}}), 1);
        const std::optional<Move> m = ProbeAt(book, pos, true);
        const std::string what = std::string(c.fen) + " " + c.bookMove;
        EXPECT_EQ(Text(m), c.expected) << what;
        if (m) {
            EXPECT_EQ(TypeOfMove(*m), c.type) << what;
            EXPECT_EQ(ProbeAt(book, pos, false), m) << what;
        }
    }
}

// In Chess960 the list writes castling as the king taking its rook, while the book's castling is
// decoded to the king's destination file, so the two never agree. (The long rook on b1 makes the
// FEN a Chess960 one.)
TEST_F(BookFiles, Chess960CastlingIsNotPlayedFromTheBook) {
    // TearDown sets the flag back for the tests that follow.
    Chess960Notation = true;
    Position pos("1r2k2r/8/8/8/8/8/8/1R2K2R w KQkq - 0 1");
    ASSERT_TRUE(pos.Rules->chess960);
    Line line("1r2k2r/8/8/8/8/8/8/1R2K2R w KQkq - 0 1");
    // The list does hold a castling written e1h1, the very squares of the book entry, so the
    // "none" below does not come from a missing legal move.
    ASSERT_NE(line.Find("e1h1"), MOVE_NONE);
    ASSERT_EQ(TypeOfMove(line.Find("e1h1")), CASTLING);
    Book book(Write("book.bin", {{pos.Hash, PolyglotMove("e1h1"), 1}}), 1);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none");
}

TEST_F(BookFiles, FilesThatAreNoBookGiveNoMove) {
    const std::string oneEntry = Bytes({{START_KEY, PolyglotMove("e2e4"), 1}});
    fs::create_directory(dir / "folder.bin");
    struct Case {
        const char* what;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"missing", (dir / "missing.bin").string()},
        {"empty", WriteBytes("empty.bin", "")},
        {"shorter than one entry", WriteBytes("short.bin", oneEntry.substr(0, 15))},
        {"directory", (dir / "folder.bin").string()},
    };
    for (const Case& c : cases) {
        Book book(c.file, 1);
        // Path gives the requested name even when nothing could be read from it, so it does not
        // tell whether the book is usable; EntryCount does.
        EXPECT_EQ(book.Path(), c.file) << c.what;
        EXPECT_EQ(book.EntryCount(), 0u) << c.what;
        Position pos;
        EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none") << c.what;
        EXPECT_EQ(Text(ProbeAt(book, pos, false)), "none") << c.what;
    }
}

TEST_F(BookFiles, ATrailingPartialEntryIsIgnored) {
    const uint64_t afterE4 = KeyOf("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    // The second entry is cut inside its weight: its key is complete but it is not an entry.
    const std::string bytes =
        Bytes({{START_KEY, PolyglotMove("e2e4"), 1}, {afterE4, PolyglotMove("e7e5"), 1}});
    // The 27 bytes are one whole entry plus the key, the move and half the weight of the second;
    // 27 / 16 gives a count of 1.
    Book book(WriteBytes("cut.bin", bytes.substr(0, 16 + 11)), 1);
    EXPECT_EQ(book.EntryCount(), 1u);
    Line line;
    EXPECT_EQ(Text(ProbeAt(book, line.Current(), true)), "e2e4");
    // This position has exactly the key that is complete in the cut tail, so a move here would
    // mean the tail had been read as an entry.
    line.Play("e2e4");
    EXPECT_EQ(Text(ProbeAt(book, line.Current(), true)), "none");
}

// The file shrinks under an open book: reads past its new end fail, the probe gives up, and once
// the file is whole again the book works as before.
TEST_F(BookFiles, AReadFailingPartWayEndsTheProbe) {
    std::vector<Crafted> entries;
    // Small keys fill indices 0 to 39, and the start position's entry comes last at index 40,
    // which is byte 640 of the file.
    for (uint64_t k = 1; k <= 40; ++k) entries.push_back({k, 0, 1});
    entries.push_back({START_KEY, PolyglotMove("e2e4"), 1});
    const std::string file = Write("book.bin", entries);
    Book book(file, 1);
    ASSERT_EQ(book.EntryCount(), 41u);
    Position pos;
    ASSERT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");

    // The file now has 485 bytes, 30 whole entries and a piece of the next, so the wanted entry at
    // byte 640 is out of reach for the book that is already open.
    fs::resize_file(file, 16 * 30 + 5);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none");
    EXPECT_EQ(Text(ProbeAt(book, pos, false)), "none");

    // Writing under the same name refills the same file, so the descriptor the book already holds
    // sees the bytes again without a Reopen.
    Write("book.bin", entries);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");
}

TEST_F(BookFiles, ReopenSwitchesToTheNewFile) {
    const std::string first = Write("first.bin", {{START_KEY, PolyglotMove("e2e4"), 1}});
    // The wanted entry is at index 1 here but at index 0 in the first file, so a count kept from
    // the old file would leave it unreachable.
    const std::string second =
        Write("second.bin", {{START_KEY - 1, 0, 1}, {START_KEY, PolyglotMove("d2d4"), 1}});
    Book book(first, 1);
    Position pos;
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");

    book.Reopen(second);
    EXPECT_EQ(book.Path(), second);
    EXPECT_EQ(book.EntryCount(), 2u);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "d2d4");

    // A failed Reopen must leave nothing of the former file behind, and the book must still accept
    // a later Reopen.
    book.Reopen((dir / "missing.bin").string());
    EXPECT_EQ(book.EntryCount(), 0u);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none");

    book.Reopen(first);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");
}

// The book holds one descriptor on its file for as long as it lives, wherever it is moved.
TEST_F(BookFiles, TheBookOwnsItsFile) {
    using book_test::DescriptorsOn;
    const std::string file = Write("book.bin", {{START_KEY, PolyglotMove("e2e4"), 1}});
    const std::string other = Write("other.bin", {{START_KEY, PolyglotMove("d2d4"), 1}});
    // The count starts at zero, which shows that writing the file left no stream open; every
    // descriptor counted from here on belongs to a book.
    ASSERT_EQ(DescriptorsOn(file), 0);
    Position pos;
    {
        Book first(file, 1);
        EXPECT_TRUE(first.IsOpen());
        EXPECT_EQ(DescriptorsOn(file), 1);

        // The descriptor is handed over, not duplicated, so the count stays at 1.
        Book moved(std::move(first));
        EXPECT_EQ(DescriptorsOn(file), 1);
        EXPECT_EQ(Text(ProbeAt(moved, pos, true)), "e2e4");
        // The moved-from book is used on purpose: it must report itself closed and answer probes
        // with no move.
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(Text(ProbeAt(first, pos, true)), "none");

        // Taking another book's file closes the one held before.
        Book assigned(other, 1);
        EXPECT_EQ(DescriptorsOn(other), 1);
        assigned = std::move(moved);
        EXPECT_EQ(DescriptorsOn(other), 0);
        EXPECT_EQ(DescriptorsOn(file), 1);
        EXPECT_EQ(Text(ProbeAt(assigned, pos, true)), "e2e4");

        // Reopen gives up the old descriptor as it takes the new one, and a Reopen that fails
        // still closes the old one.
        assigned.Reopen(other);
        EXPECT_EQ(DescriptorsOn(file), 0);
        EXPECT_EQ(DescriptorsOn(other), 1);
        assigned.Reopen((dir / "missing.bin").string());
        EXPECT_FALSE(assigned.IsOpen());
        EXPECT_EQ(DescriptorsOn(other), 0);
        assigned.Reopen(file);
        EXPECT_EQ(DescriptorsOn(file), 1);
    }
    // Three books were destroyed with the block, but only the last one assigned to still owned a
    // descriptor.
    EXPECT_EQ(DescriptorsOn(file), 0);
    EXPECT_EQ(DescriptorsOn(other), 0);
}

// An open book keeps reading the file it opened when another is moved over its name; reopening
// that name reads the new one.
TEST_F(BookFiles, AReopenedFileIsReadAfresh) {
    using book_test::DescriptorsOn;
    const std::string file = Write("book.bin", {{START_KEY, PolyglotMove("e2e4"), 1}});
    Book book(file, 1);
    Position pos;
    ASSERT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");

    const std::string next = Write(
        "next.bin", {{START_KEY - 1, 0, 1}, {START_KEY, PolyglotMove("d2d4"), 1}, {START_KEY + 1, 0, 1}});
    // The rename puts another file under the name while the book still holds the old one. Linux
    // then lists the old descriptor with " (deleted)" after its path, which is what the second
    // argument of DescriptorsOn looks for.
    fs::rename(next, file);
    EXPECT_EQ(DescriptorsOn(file, true), 1);
    EXPECT_EQ(book.EntryCount(), 1u);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "e2e4");

    // The path is the one the book already has, so Reopen must open it again even when the name is
    // unchanged; the count going from 1 to 3 shows that it did.
    book.Reopen(file);
    EXPECT_EQ(DescriptorsOn(file, true), 0);
    EXPECT_EQ(DescriptorsOn(file), 1);
    EXPECT_EQ(book.EntryCount(), 3u);
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "d2d4");
    EXPECT_EQ(Text(ProbeAt(book, pos, false)), "d2d4");
}

TEST_F(BookFiles, TheSeedFixesTheSequenceOfChoices) {
    std::vector<Crafted> entries;
    for (const char* m : {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3"})
        entries.push_back({START_KEY, PolyglotMove(m), 1});
    const std::string file = Write("book.bin", entries);
    // Joins 64 draws into one string. With eight equally weighted moves, two unrelated sequences
    // agree with a chance of 1 in 8 to the 64th power, so equal strings mean equal generator
    // states.
    auto sequence = [&](Book& book) {
        std::string moves;
        Position pos;
        for (int i = 0; i < 64; ++i) moves += Text(ProbeAt(book, pos, false));
        return moves;
    };
    Book a(file, 42), b(file, 42), c(file, 43);
    const std::string first = sequence(a);
    EXPECT_EQ(first, sequence(b));
    EXPECT_NE(first, sequence(c));
    // Seeding again restarts the sequence on a book that has already been drawn from, without
    // reopening it.
    a.Seed(42);
    EXPECT_EQ(first, sequence(a));
}

// A file whose entries all carry one key: the probe reads a bounded block around the entry it met,
// so the heavy entry at the far end of the file is never seen, and every choice comes from the block.
TEST_F(BookFiles, AKeyWithEntriesBeyondAnyPositionIsReadOnlyNearTheEntryMet) {
    constexpr size_t COUNT = 100000;
    std::vector<Crafted> entries(COUNT, {START_KEY, PolyglotMove("d2d4"), 1});
    // Both ends carry the largest 16-bit weight. Were all entries read, the two ends would hold
    // 131070 of 231068, about 57 percent of the draws, and the deterministic choice would be one
    // of them.
    entries.front() = {START_KEY, PolyglotMove("e2e4"), 65535};
    entries.back() = {START_KEY, PolyglotMove("c2c4"), 65535};
    Book book(Write("one_key.bin", entries), 5);
    ASSERT_EQ(book.EntryCount(), COUNT);
    Position pos;
    EXPECT_EQ(Text(ProbeAt(book, pos, true)), "d2d4");
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Text(ProbeAt(book, pos, false)), "d2d4");
}

// The real books of the reference data.
class RealBook : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a checkout without the
        // reference books reports skipped tests and not failures.
        books = test_process::TestDataDir() / "books";
        for (const char* name : {"performance.bin", "lasker-trap.bin"})
            if (!fs::exists(books / name)) GTEST_SKIP() << "missing " << (books / name).string();
    }
    fs::path books;
};

// CastlingEntriesArePlayedAsCastling takes the line at index 8, so the order matters. Each line
// must lead to a position that performance.bin holds, because two tests fail on one that it does
// not.
const std::vector<std::vector<std::string>> OPENINGS = {
    {},
    {"e2e4"},
    {"d2d4"},
    {"e2e4", "e7e5"},
    {"e2e4", "c7c5"},
    {"e2e4", "e7e6"},
    {"e2e4", "c7c6"},
    {"e2e4", "e7e5", "g1f3", "b8c6"},
    {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"},
    {"d2d4", "d7d5", "c2c4"},
    {"d2d4", "g8f6", "c2c4", "e7e6"},
    {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4", "g8f6", "b1c3"},
};

TEST_F(RealBook, DeterministicProbeGivesTheHeaviestEntry) {
    const fs::path file = books / "performance.bin";
    const RawBook raw = ReadRaw(file);
    Book book(file.string());
    EXPECT_EQ(book.EntryCount(), fs::file_size(file) / 16);
    for (const auto& opening : OPENINGS) {
        Line line;
        line.Play(opening);
        Position& pos = line.Current();
        const auto [first, last] = raw.equal_range(pos.Hash);
        ASSERT_NE(first, last) << pos.Fen() << " is in the book";
        int heaviest = 0;
        for (auto it = first; it != last; ++it) heaviest = std::max<int>(heaviest, it->second.weight);
        // Several entries can share the top weight, and which of them is chosen depends on where
        // the search lands, so any of them is accepted.
        std::set<std::string> best;
        for (auto it = first; it != last; ++it)
            if (it->second.weight == heaviest) best.insert(BookMoveText(it->second.move, pos));
        EXPECT_TRUE(best.count(Text(ProbeAt(book, pos, true)))) << pos.Fen();
    }
}

TEST_F(RealBook, RandomChoiceFollowsTheWeights) {
    const fs::path file = books / "performance.bin";
    const RawBook raw = ReadRaw(file);
    Book book(file.string(), 20240611);
    constexpr int DRAWS = 5000;
    int positionsWithChoice = 0;
    for (const auto& opening : OPENINGS) {
        Line line;
        line.Play(opening);
        Position& pos = line.Current();
        std::map<std::string, double> expected;
        double total = 0;
        for (auto [it, last] = raw.equal_range(pos.Hash); it != last; ++it) {
            // Weights are added up by move text, so two entries that decode to the same move count
            // as one share.
            expected[BookMoveText(it->second.move, pos)] += it->second.weight;
            total += it->second.weight;
        }
        ASSERT_GT(total, 0) << pos.Fen();
        if (expected.size() > 1) ++positionsWithChoice;

        std::map<std::string, int> counts;
        for (int i = 0; i < DRAWS; ++i) ++counts[Text(ProbeAt(book, pos, false))];
        double chiSquare = 0;
        for (const auto& [move, count] : counts)
            EXPECT_TRUE(expected.count(move)) << move << " drawn in " << pos.Fen() << " is in the book";
        for (const auto& [move, weight] : expected) {
            // A move that was never drawn gets a count of 0 from the map here, so it still counts
            // as a deviation from its share.
            const double share = weight / total, observed = double(counts[move]) / DRAWS;
            // At 5000 draws the standard deviation of a share is at most about 0.007, so the
            // margin is some three and a half deviations or more.
            EXPECT_NEAR(observed, share, 0.025) << move << " in " << pos.Fen();
            // An entry of weight 0 has an expected count of 0 and would divide by zero. As an
            // example, 2550 draws where 2500 are expected add 50 * 50 / 2500 = 1.
            if (weight > 0) chiSquare += std::pow(counts[move] - DRAWS * share, 2) / (DRAWS * share);
        }
        // Far beyond the 99.9% point for the handful of moves a position has.
        EXPECT_LT(chiSquare, 40.0) << pos.Fen();
    }
    // A position with a single move has a share of 1 and tests nothing about weights, so at least
    // eight of the twelve must offer a choice.
    EXPECT_GE(positionsWithChoice, 8);
}

TEST_F(RealBook, PositionsOutsideTheBookGiveNoMove) {
    Book book((books / "performance.bin").string());
    // The last position is the starting one with Black to move: the board is in the book, so only
    // the side to move in the key keeps it out.
    for (const char* fen : {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "8/8/8/3k4/8/8/3K4/8 b - - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
        Position pos(fen);
        EXPECT_EQ(Text(ProbeAt(book, pos, true)), "none") << fen;
        EXPECT_EQ(Text(ProbeAt(book, pos, false)), "none") << fen;
    }
}

TEST_F(RealBook, CastlingEntriesArePlayedAsCastling) {
    const fs::path file = books / "performance.bin";
    const RawBook raw = ReadRaw(file);
    Book book(file.string(), 5);
    // Ruy Lopez, main line: White castles short after 4...Nf6.
    Line line;
    line.Play(OPENINGS[8]);
    Position& pos = line.Current();
    bool bookCastles = false;
    // Looks at the raw squares and not at BookMoveText, which would already have turned e1h1 into
    // e1g1.
    for (auto [it, last] = raw.equal_range(pos.Hash); it != last; ++it)
        bookCastles =
            bookCastles ||
            SquareToText((it->second.move >> 6) & 63) + SquareToText(it->second.move & 63) == "e1h1";
    ASSERT_TRUE(bookCastles) << "the book holds e1h1 for " << pos.Fen();
    bool castled = false;
    // Castling is one of several weighted moves, so draws go on until it turns up. Even at a share
    // of one percent, 2000 draws would miss it only about twice in a billion runs.
    for (int i = 0; i < 2000 && !castled; ++i) {
        const std::optional<Move> m = ProbeAt(book, pos, false);
        castled = m && TypeOfMove(*m) == CASTLING;
        if (castled) {
            EXPECT_EQ(Text(m), "e1g1");
        }
    }
    EXPECT_TRUE(castled);
}

// A tiny real book of one line for Black: the Lasker Trap of the Albin Countergambit, ending in the
// knight promotion 7...fxg1=N+.
TEST_F(RealBook, LaskerTrapIsFollowedToTheKnightPromotion) {
    Book book((books / "lasker-trap.bin").string(), 3);
    // One entry for each of Black's seven replies below.
    ASSERT_EQ(book.EntryCount(), 7u);
    const std::vector<std::pair<std::string, std::string>> line = {
        {"d2d4", "d7d5"}, {"c2c4", "e7e5"}, {"d4e5", "d5d4"}, {"e2e3", "f8b4"},
        {"c1d2", "d4e3"}, {"d2b4", "e3f2"}, {"e1e2", "f2g1n"}};
    Line game;
    for (const auto& [white, black] : line) {
        EXPECT_EQ(Text(ProbeAt(book, game.Current(), true)), "none") << "White's moves are not in the book";
        game.Play(white);
        for (bool deterministic : {true, false}) {
            const std::optional<Move> m = ProbeAt(book, game.Current(), deterministic);
            ASSERT_EQ(Text(m), black);
            // The probe must return the very move of the legal list, with its type, and not just
            // one that prints the same.
            EXPECT_EQ(m, game.Find(black));
        }
        game.Play(black);
    }
    EXPECT_EQ(Text(ProbeAt(book, game.Current(), true)), "none");
}

// Polyglot's own book builder: the book made from a few games holds exactly the moves of those
// games at their positions.
TEST_F(BookFiles, BooksMadeByPolyglotHoldTheMovesOfTheirGames) {
    const std::string polyglot = test_process::FindProgram("polyglot");
    if (polyglot.empty()) GTEST_SKIP() << "polyglot is not installed";

    struct Game {
        std::string san;
        std::vector<std::string> moves;
    };
    // Each game is given twice, in the notation the builder reads and as coordinate moves, and the
    // two must be kept in step by hand. Together they cover both castlings, a capture promoting to
    // queen and to knight, an en passant capture and a repeated position with different
    // continuations.
    const std::vector<Game> games = {
        {"1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. O-O Nf6 5. d3 O-O",
         {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "e1g1", "g8f6", "d2d3", "e8g8"}},
        {"1. d4 d5 2. Nc3 Nc6 3. Bf4 Bf5 4. Qd2 Qd7 5. O-O-O O-O-O",
         {"d2d4", "d7d5", "b1c3", "b8c6", "c1f4", "c8f5", "d1d2", "d8d7", "e1c1", "e8c8"}},
        {"1. e4 d5 2. exd5 c6 3. dxc6 Nf6 4. cxb7 Nbd7 5. bxa8=Q",
         {"e2e4", "d7d5", "e4d5", "c7c6", "d5c6", "g8f6", "c6b7", "b8d7", "b7a8q"}},
        {"1. e4 d5 2. exd5 c6 3. dxc6 Nf6 4. cxb7 Nbd7 5. bxc8=N",
         {"e2e4", "d7d5", "e4d5", "c7c6", "d5c6", "g8f6", "c6b7", "b8d7", "b7c8n"}},
        {"1. e4 a6 2. e5 d5 3. exd6", {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6"}},
        {"1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8 5. Nc3",
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8", "b1c3"}},
    };
    std::string pgn;
    for (const Game& g : games)
        pgn += "[Event \"book test\"]\n[Result \"1/2-1/2\"]\n\n" + g.san + " 1/2-1/2\n\n";
    const std::string pgnFile = WriteBytes("games.pgn", pgn);
    const std::string bookFile = (dir / "games.bin").string();
    // The minimum of one game keeps moves that were played only once. Standard error joins the
    // output so that a failure message shows it.
    const test_process::Outcome made = test_process::Run(
        "'" + polyglot + "' make-book -pgn '" + pgnFile + "' -bin '" + bookFile + "' -min-game 1 2>&1", "");
    ASSERT_EQ(made.ExitStatus, 0) << made.Output;
    ASSERT_TRUE(fs::exists(bookFile)) << made.Output;

    // Moves played from each position, positions told apart by key (the games transpose).
    std::map<uint64_t, std::set<std::string>> played;
    // Owns the games for the rest of the test, because finals holds bare pointers to their last
    // positions.
    std::vector<std::unique_ptr<Line>> lines;
    std::vector<Position*> finals;
    for (const Game& g : games) {
        auto line = std::make_unique<Line>();
        for (const std::string& m : g.moves) {
            // Recorded before the move is played, under the key of the position it is played from.
            // The start position ends up with e2e4, d2d4, g1f3 and b1c3.
            played[line->Current().Hash].insert(m);
            line->Play(m);
        }
        finals.push_back(&line->Current());
        lines.push_back(std::move(line));
    }

    Book book(bookFile, 11);
    for (const Game& g : games) {
        Line line;
        for (const std::string& m : g.moves) {
            Position& pos = line.Current();
            std::set<std::string> found = {Text(ProbeAt(book, pos, true))};
            for (int i = 0; i < 300; ++i) found.insert(Text(ProbeAt(book, pos, false)));
            // Equality works both ways: no move from outside the games, no "none", and none of the
            // played moves missing. The rarest, b1c3 from the start, is one of eight moves played
            // there, so 300 draws are ample to meet it.
            EXPECT_EQ(found, played[pos.Hash]) << pos.Fen();
            line.Play(m);
        }
    }
    // No game goes on from the last position of another, so the book has nothing there; a new game
    // that did would break this check.
    for (Position* pos : finals) EXPECT_EQ(Text(ProbeAt(book, *pos, false)), "none") << pos->Fen();
}

} // namespace
