/*
 * Tests a fixed-capacity ring of shared terminal lines, a generic ring of values, and the debug
 * text of a line made of fragments. The line ring tests mostly put a letter in cell 0 of each
 * line, run operations and read the letters back in logical order, so a wrong start index or slot
 * shows as a wrong string. Pointer comparisons beside them tell a reused line object from a new
 * one. The fixture's owner supplies the width, arena and default bidi state and holds the count of
 * lines with images, so it is set on a ring before lines go in. A longer test runs random
 * operations against a deque.
 */
#include "tervix/core/storage/circular_buffer_line_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tervix/core/storage/circular_list.h"
#include "tervix/core/storage/line.h"
#include "tervix/core/storage/tests/test_line_owner.h"

namespace tervix {
namespace {

using testing_support::TestLineOwner;
using LinePtr = std::shared_ptr<BufferLine>;

// A ring owned by a stand-in buffer, with named lines.
class LineRingTest : public ::testing::Test {
  protected:
    // The letter goes into cell 0 alone. The line is built with the owner's width and arena,
    // unlike the foreign line in the image test, which starts on an arena of its own and moves to
    // the owner's when a live ring takes it.
    LinePtr named(char name) {
        auto line = std::make_shared<BufferLine>(owner.cols, PackedCell(), PackedCell(), false,
                                                 BidiPresentationState(), owner.arena);
        line->set(0, CharData(Attribute(), name, 1));
        return line;
    }

    // The names of the lines at logical 0 ..< count; '.' for a blank line.
    std::string names(CircularBufferLineList& ring) {
        std::string out;
        for (int i = 0; i < ring.count(); ++i) {
            const auto code = ring[i][0].code;
            out += code == 0 ? '.' : static_cast<char>(code);
        }
        return out;
    }

    // Passing more names than maxLength gives a ring that has wrapped: ringOf(4, "abcdef") puts e
    // and f in the slots that held a and b, and logical 0 is then slot 2, holding c.
    CircularBufferLineList ringOf(int maxLength, const std::string& lines) {
        CircularBufferLineList ring(maxLength);
        // The owner and the live flag come before the first push, because a live ring adopts
        // pushed lines and counts their images, and both need the owner.
        ring.owner = &owner;
        ring.isLive = true;
        for (const char name : lines)
            ring.push(named(name));
        return ring;
    }

    TestLineOwner owner{6};
};

TEST_F(LineRingTest, EmptySlotsReadAsBlankLinesOfTheOwner) {
    // A direction other than the default one is used, so a blank line built with a plain
    // BidiPresentationState would fail the comparison below.
    BidiPresentationState rtl;
    rtl.fallbackDirection = BidiDirection::rightToLeft;
    owner.defaultBidi = rtl;
    CircularBufferLineList ring(3);
    ring.owner = &owner;
    ring.isLive = true;

    // Nothing has been pushed, so this read has to build the line from the owner's columns, arena
    // and bidi state. Holding a reference is fine because the slot keeps that same object for
    // later reads.
    BufferLine& line = ring[0];
    EXPECT_EQ(line.count(), 6);
    EXPECT_EQ(line.bidiState(), rtl);
    EXPECT_EQ(line.arena(), owner.arena);
    EXPECT_EQ(line.owningBufferRef(), owner.ref);
    EXPECT_EQ(line.usedLength(), 0);
    EXPECT_EQ(line.generation(), 0u);
    EXPECT_FALSE(line.isWrapped());
    EXPECT_EQ(&ring[0], &line) << "the slot keeps the line it made";
    EXPECT_EQ(ring.count(), 0) << "reading does not count lines";
}

TEST_F(LineRingTest, PushDropsTheOldestWhenFull) {
    // The fourth push finds the ring full and overwrites a in slot 0. The slots then hold d, b, c,
    // and the start moves to slot 1, so logical order is b, c, d.
    auto ring = ringOf(3, "abcd");
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(names(ring), "bcd");
    EXPECT_EQ(ring.startIndex(), 1);

    // Trimming more lines than the ring holds, here 5 of 3, empties it instead of driving the
    // count below zero.
    ring.trimStart(5);
    EXPECT_EQ(ring.count(), 0);
}

TEST_F(LineRingTest, SpliceRemovesAndInserts) {
    auto ring = ringOf(4, "abcd");
    std::vector<int> changed;
    // The callback reports each index written, in order. Closing the gap after b writes 1 and 2;
    // the step that makes room for new items then walks back from the end and reports 2 and 1,
    // even though there are no items and nothing moves.
    ring.splice(1, 1, {}, [&](int index) { changed.push_back(index); });
    EXPECT_EQ(names(ring), "acd");
    EXPECT_EQ(changed, (std::vector<int>{1, 2, 2, 1}));

    struct Case {
        int start;
        int deleteCount;
        std::string items;
        std::string result;
    };
    // Each result is the plain list splice cut down to its last four lines. For {1, 2, "xyz"},
    // abcd becomes axyzd and then xyzd; for {1, 0, "vwxyz"}, it becomes avwxyzbcd and then zbcd,
    // so even freshly inserted lines can be dropped.
    const Case cases[] = {
        {2, 0, "x", "bxcd"},    // full: the oldest line goes
        {0, 0, "x", "abcd"},    // full: the inserted line is the oldest and goes
        {4, 0, "xy", "cdxy"},   // appending past the capacity
        {1, 2, "xyz", "xyzd"},  // replace two by three
        {0, 4, "wxyz", "wxyz"}, {1, 0, "vwxyz", "zbcd"},  // more items than the ring holds
        {3, 1, "", "abc"},
    };
    for (const auto& c : cases) {
        // A new ring per case keeps the cases independent, since a splice changes both the
        // contents and the start index.
        auto full = ringOf(4, "abcd");
        std::vector<LinePtr> items;
        for (const char name : c.items)
            items.push_back(named(name));
        full.splice(c.start, c.deleteCount, items);
        EXPECT_EQ(names(full), c.result) << c.start << " -" << c.deleteCount << " +" << c.items;
    }
}

TEST_F(LineRingTest, ShiftElements) {
    auto ring = ringOf(5, "abc");
    ::testing::internal::CaptureStdout();
    // A refused shift returns false, prints its reason to stdout and leaves the ring as it was. A
    // target of exactly 0 is refused too: start 2 with offset -2 gives 0. The third call breaks
    // two rules, as -1 + 1 is also 0, and the expected text shows that the start is checked before
    // the target.
    EXPECT_FALSE(ring.shiftElements(2, 1, -2));
    EXPECT_FALSE(ring.shiftElements(0, -1, 1));
    EXPECT_FALSE(ring.shiftElements(-1, 1, 1));
    EXPECT_FALSE(ring.shiftElements(3, 1, 1));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Assertion at start=2 count=1 offset=-2: start+offset <= 0\n"
              "Assertion at start=0 count=-1 offset=1: count < 0\n"
              "Assertion at start=-1 count=1 offset=1: start < 0\n"
              "Assertion at start=3 count=1 offset=1: start >= self.count\n");
    EXPECT_EQ(names(ring), "abc");

    // The shift copies references and leaves the source slot alone: c goes from index 2 to 1, and
    // index 2 still holds it. A later write through one of the two indices would show at the
    // other.
    EXPECT_TRUE(ring.shiftElements(2, 1, -1));
    EXPECT_EQ(names(ring), "acc");
    EXPECT_EQ(&ring[1], &ring[2]) << "one line object at two indices";

    auto grow = ringOf(5, "abcd");
    // Moving b, c, d up by one reaches index 4, so the count grows from 4 to 5, and index 1 keeps
    // its b.
    EXPECT_TRUE(grow.shiftElements(1, 3, 1));
    EXPECT_EQ(names(grow), "abbcd");
    // c and d go to indices 5 and 6, which gives abbcdcd, seven lines in a ring of five. The two
    // oldest, a and b, are dropped, leaving bcdcd.
    EXPECT_TRUE(grow.shiftElements(3, 2, 2));  // past the capacity: the oldest go
    EXPECT_EQ(names(grow), "bcdcd");
}

TEST_F(LineRingTest, ShiftUpAndRecycle) {
    auto ring = ringOf(4, "abc");
    // The address is taken before the shift so that the test can show the top line itself being
    // moved to the bottom and cleared, with no new line allocated.
    const BufferLine* a = &ring[0];
    EXPECT_TRUE(ring.shiftUpAndRecycle(0, 2, PackedCell(), true, BidiPresentationState()));
    EXPECT_EQ(names(ring), "bc.");
    EXPECT_EQ(&ring[2], a);
    EXPECT_EQ(ring[2].recycleGeneration(), 1u);
    EXPECT_TRUE(ring[2].isWrapped());

    ::testing::internal::CaptureStdout();
    // Both bounds are inclusive, so with three lines the largest valid bottom is 2. The top may
    // not be negative or lie below the bottom, and a refused call changes nothing, including the
    // recycle generation.
    EXPECT_FALSE(ring.shiftUpAndRecycle(0, 3, PackedCell(), false, BidiPresentationState()));
    EXPECT_FALSE(ring.shiftUpAndRecycle(-1, 1, PackedCell(), false, BidiPresentationState()));
    EXPECT_FALSE(ring.shiftUpAndRecycle(2, 1, PackedCell(), false, BidiPresentationState()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Assertion at top=0 bottom=3: bottom >= count\n"
              "Assertion at top=-1 bottom=1: top < 0\n"
              "Assertion at top=2 bottom=1: bottom < top\n");

    // Around the end of the slot array.
    auto wrapped = ringOf(4, "abcdef");
    ASSERT_EQ(names(wrapped), "cdef");
    // Here c, d, e, f sit in slots 2, 3, 0, 1, so the region 1 to 3 crosses the end of the array.
    // The rotation has to map each logical index to its slot: d leaves the top, e and f move up,
    // and d comes back blank at index 3.
    EXPECT_TRUE(wrapped.shiftUpAndRecycle(1, 3, PackedCell(), false, BidiPresentationState()));
    EXPECT_EQ(names(wrapped), "cef.");
}

TEST_F(LineRingTest, RecycleReusesTheOldestLine) {
    auto ring = ringOf(3, "abc");
    const BufferLine* a = &ring[0];
    // 128 is a space in the packed form, 32 shifted left by the two tag bits. It is not the null
    // cell, so the recycled line reads as ' ' and not as '.', which proves that the fill was used.
    const PackedCell fill(128);
    ring.recycle(fill, false, BidiPresentationState());
    EXPECT_EQ(names(ring), "bc ");
    EXPECT_EQ(&ring[2], a);
    EXPECT_EQ(ring[2].tailBlankCell(), fill);

    // An oldest slot that was never filled becomes a blank line first.
    CircularBufferLineList raised(2);
    raised.owner = &owner;
    // Raising the count makes the ring full without storing any line. recycle may then run, and it
    // meets an empty oldest slot, for which it has to make a line before clearing it; the
    // generation of 1 shows that the new line was recycled as well.
    raised.setCount(2);
    raised.recycle(fill, true, BidiPresentationState());
    EXPECT_EQ(raised[1].count(), owner.cols);
    EXPECT_TRUE(raised[1].isWrapped());
    EXPECT_EQ(raised[1].recycleGeneration(), 1u);
}

TEST_F(LineRingTest, LiveRingKeepsTheImageCount) {
    auto withImage = [&](char name) {
        auto line = named(name);
        line->attach(std::make_shared<TerminalImage>());
        return line;
    };
    CircularBufferLineList ring(3);
    ring.owner = &owner;
    ring.isLive = true;
    ring.push(withImage('a'));
    ring.push(named('b'));
    ring.push(withImage('c'));
    EXPECT_EQ(owner.linesWithImages, 2);

    // After this the ring holds three lines with images, a, x and c, but the count stays at 2. set
    // leaves the owner's count alone, so a caller that replaces lines this way has to keep the
    // count right itself.
    ring.set(1, withImage('x'));  // writing a slot does not count
    EXPECT_EQ(owner.linesWithImages, 2);

    ring.recycle(PackedCell(), false, BidiPresentationState());  // a goes, with its image
    EXPECT_EQ(owner.linesWithImages, 1);
    ASSERT_EQ(names(ring), "xc.");
    ring.shiftUpAndRecycle(1, 2, PackedCell(), false, BidiPresentationState());  // c goes
    EXPECT_EQ(owner.linesWithImages, 0);

    ring.push(withImage('d'));
    ring.push(withImage('e'));
    EXPECT_EQ(owner.linesWithImages, 2);
    ring.reset(3);
    EXPECT_EQ(owner.linesWithImages, 0) << "x is in a slot too, but has been counted by nobody";
    EXPECT_EQ(ring.count(), 0);

    // A temporary ring neither counts nor adopts.
    auto foreign = std::make_shared<BufferLine>(4, std::nullopt, false, BidiPresentationState(),
                                                std::make_shared<CellArena>(9, 9));
    foreign->attach(std::make_shared<TerminalImage>());
    CircularBufferLineList temporary(2);
    temporary.owner = &owner;
    temporary.push(foreign);
    EXPECT_EQ(owner.linesWithImages, 0);
    EXPECT_NE(foreign->arena(), owner.arena);

    // A live ring makes the line its own.
    CircularBufferLineList live(2);
    live.owner = &owner;
    live.isLive = true;
    // The same object is pushed again, this time onto a live ring. Adoption changes the line in
    // place, so the local pointer sees the new arena and owner, and its image is counted now.
    live.push(foreign);
    EXPECT_EQ(foreign->arena(), owner.arena);
    EXPECT_EQ(foreign->owningBufferRef(), owner.ref);
    EXPECT_EQ(owner.linesWithImages, 1);
}

TEST_F(LineRingTest, CapacityChangesKeepTheOrder) {
    auto ring = ringOf(4, "abcdef");
    ASSERT_EQ(names(ring), "cdef");
    ASSERT_NE(ring.startIndex(), 0);
    // Growing lays the lines out again from slot 0. Without that, the new slots would lie between
    // f and the wrapped part, and logical order would break.
    ring.setMaxLength(6);
    EXPECT_EQ(ring.startIndex(), 0);
    EXPECT_EQ(names(ring), "cdef");
    ring.push(named('g'));
    ring.push(named('h'));
    ring.push(named('i'));
    // Six lines fit after the growth. c, d, e, f plus g, h, i make seven, so only c is dropped.
    EXPECT_EQ(names(ring), "defghi");

    ring.trimStart(2);
    // trimStart(2) has left f, g, h, i. Cutting the capacity to 3 then removes i, the newest, so a
    // caller that wants to keep the newest lines has to trim from the start first. setCount below
    // also cuts from the newest end.
    ring.setMaxLength(3);
    EXPECT_EQ(names(ring), "fgh") << "the owner trims first; the ring keeps the oldest lines";
    ring.setCount(2);
    EXPECT_EQ(names(ring), "fg");
}

// A buffer without a scrollback limit asks for 2^31 - 1 lines; slots are
// made only as lines arrive.
TEST_F(LineRingTest, HugeCapacityCostsOnlyWhatIsUsed) {
    auto ring = ringOf(2147483647, "abc");
    EXPECT_EQ(ring.maxLength(), 2147483647);
    for (int i = 0; i < 1000; ++i)
        ring.push(named('z'));
    EXPECT_EQ(ring.count(), 1003);
    EXPECT_EQ(names(ring).substr(0, 4), "abcz");
    ring.reset(2147483647);
    EXPECT_EQ(ring.count(), 0);
    // An index far beyond the count but below maxLength can still be read, and it yields a blank
    // line of the owner's width.
    EXPECT_EQ(ring[5000].count(), owner.cols);
}

// The ring against a deque under a long random sequence of operations, with
// small capacities so that the slots wrap around many times.
TEST_F(LineRingTest, MatchesAReferenceModel) {
    for (const int capacity : {1, 7, 45}) {
        SCOPED_TRACE(capacity);
        // The seed is fixed for each capacity, so a failing step can be repeated exactly.
        std::mt19937 random(7919u + static_cast<unsigned>(capacity));
        CircularBufferLineList ring(capacity);
        ring.owner = &owner;
        ring.isLive = true;
        std::deque<LinePtr> model;
        // Labels are kept by line object, not by index, because shiftElements can leave one object
        // at two indices, and recycling it then blanks both. If a freed line's address is used
        // again, fresh() overwrites the old label.
        std::map<const BufferLine*, std::int32_t> labels;  // expected cell 0 per line object
        std::int32_t nextLabel = 'A';
        int maxLength = capacity;

        auto fresh = [&]() {
            auto line = std::make_shared<BufferLine>(owner.cols, PackedCell(), PackedCell(), false,
                                                     BidiPresentationState(), owner.arena);
            const std::int32_t label = nextLabel;
            // Labels run from 'A' to 0x4DBF and start over. They stay below the surrogates at
            // 0xD800, so each can be stored as a scalar, and they are never 0, the label of a
            // recycled line.
            nextLabel = nextLabel == 0x4DBF ? 'A' : nextLabel + 1;
            line->set(0, CharData(Attribute(), label, 1));
            labels[line.get()] = label;
            return line;
        };
        // The model grows past the capacity first and then loses its oldest lines, the same net
        // effect as a push, splice or growing shift on the full ring.
        auto dropOverflow = [&]() {
            while (static_cast<int>(model.size()) > maxLength)
                model.pop_front();
        };
        auto pick = [&](int low, int high) {  // inclusive
            return high <= low ? low : low + static_cast<int>(random() % (high - low + 1));
        };

        for (int step = 0; step < 6000; ++step) {
            const int count = static_cast<int>(model.size());
            const auto op = random() % 100;
            if (op < 25) {
                auto line = fresh();
                ring.push(line);
                model.push_back(line);
                dropOverflow();
            } else if (op < 40) {
                // recycle requires a full ring. Skipping the step also skips the checks below,
                // which is harmless because nothing has changed.
                if (count != maxLength) continue;
                ring.recycle(PackedCell(), false, BidiPresentationState());
                auto line = model.front();
                model.pop_front();
                model.push_back(line);
                labels[line.get()] = 0;
            } else if (op < 50) {
                // k can be one more than the count, so trimming too much is covered as well.
                const int k = pick(0, count + 1);
                ring.trimStart(k);
                for (int i = 0; i < k && !model.empty(); ++i)
                    model.pop_front();
            } else if (op < 65) {
                const int start = pick(0, count);
                const int deleteCount = pick(0, count - start);
                std::vector<LinePtr> items;
                for (int i = pick(0, 3); i > 0; --i)
                    items.push_back(fresh());
                // The expected callback order is rebuilt from its three phases. With count 5,
                // start 1, two deletions and three items, closing the gap gives 1, 2, making room
                // gives 5, 4, and storing the items gives 1, 2, 3. The indices are those before
                // any overflow is dropped, so they may exceed the capacity.
                std::vector<int> expectedChanges;
                if (deleteCount > 0) {
                    for (int i = start; i < count - deleteCount; ++i)
                        expectedChanges.push_back(i);
                }
                for (int i = count - deleteCount - 1; i >= start; --i) {
                    expectedChanges.push_back(i + static_cast<int>(items.size()));
                }
                for (int j = 0; j < static_cast<int>(items.size()); ++j) {
                    expectedChanges.push_back(start + j);
                }
                std::vector<int> changes;
                ring.splice(start, deleteCount, items,
                            [&](int index) { changes.push_back(index); });
                ASSERT_EQ(changes, expectedChanges)
                    << "step " << step << " count " << count << " start " << start << " delete "
                    << deleteCount << " items " << items.size();
                model.erase(model.begin() + start, model.begin() + start + deleteCount);
                model.insert(model.begin() + start, items.begin(), items.end());
                dropOverflow();
            } else if (op < 75) {
                if (count < 1) continue;
                // Gap-free shifts only: a shift that opens a gap exposes
                // slots whose content no model defines.
                const int start = pick(0, count - 1);
                const int length = pick(0, count - start);
                // The target start + offset lies between 1 and count, so a shifted block begins at
                // the latest right after the last line and leaves no gap.
                const int offset = pick(1 - start, count - start);
                if (offset == 0 || start + offset <= 0) continue;
                ASSERT_TRUE(ring.shiftElements(start, length, offset));
                std::vector<LinePtr> shifted(model.begin(), model.end());
                // An upward shift can end past the last line. With abc, start 0, length 3 and
                // offset 2, the list grows to five and reads ababc, before the oldest lines beyond
                // the capacity go.
                const int grown = std::max(count, start + length + offset);
                shifted.resize(static_cast<std::size_t>(grown));
                if (offset > 0) {
                    for (int i = length - 1; i >= 0; --i) {
                        shifted[start + i + offset] = model[start + i];
                    }
                } else {
                    for (int i = 0; i < length; ++i)
                        shifted[start + i + offset] = shifted[start + i];
                }
                model.assign(shifted.begin(), shifted.end());
                dropOverflow();
            } else if (op < 83) {
                if (count < 1) continue;
                const int top = pick(0, count - 1);
                const int bottom = pick(top, count - 1);
                ASSERT_TRUE(ring.shiftUpAndRecycle(top, bottom, PackedCell(), false,
                                                   BidiPresentationState()));
                auto line = model[top];
                model.erase(model.begin() + top);
                model.insert(model.begin() + bottom, line);
                // The line was moved, not replaced, so its label changes to 0 at every index that
                // shares the object.
                labels[line.get()] = 0;
            } else if (op < 88) {
                if (count < 1) continue;
                const int index = pick(0, count - 1);
                auto line = fresh();
                ring.set(index, line);
                model[index] = line;
            } else if (op < 93) {
                maxLength = pick(1, capacity * 2);
                // As the buffer does: trim to the new capacity, then set it.
                const int excess = count - maxLength;
                if (excess > 0 && random() % 2 == 0) {
                    ring.trimStart(excess);
                    for (int i = 0; i < excess; ++i)
                        model.pop_front();
                } else {
                    // Without the trim, shrinking drops the newest lines, so the model pops from
                    // the back here.
                    while (static_cast<int>(model.size()) > maxLength)
                        model.pop_back();
                }
                ring.setMaxLength(maxLength);
            } else if (op < 97) {
                if (count < 1) continue;
                ring.setCount(count - 1);
                model.pop_back();
            } else {
                maxLength = pick(1, capacity * 2);
                ring.reset(maxLength);
                model.clear();
            }

            ASSERT_EQ(ring.count(), static_cast<int>(model.size())) << "step " << step;
            ASSERT_EQ(ring.maxLength(), maxLength);
            for (int i = 0; i < ring.count(); ++i) {
                // Comparing pointers proves that the right object is in place; the next check
                // proves that its content was cleared or kept as expected. Either alone would miss
                // a line recycled without being cleared, or a copy put in its place.
                ASSERT_EQ(ring.line(i), model[i]) << "step " << step << " index " << i;
                ASSERT_EQ(ring[i][0].code, labels[model[i].get()]) << "step " << step;
            }
        }
    }
}

#ifndef NDEBUG
TEST_F(LineRingTest, DebugChecksCatchMisuse) {
    auto ring = ringOf(3, "ab");
    // Index 2 would be allowed although only two lines are present, because reads are bounded by
    // maxLength and not by count. These checks exist only in builds without NDEBUG, hence the
    // guard around the test.
    EXPECT_DEATH(ring[3], "read outside 0 ..< maxLength");
    EXPECT_DEATH(ring.recycle(PackedCell(), false, BidiPresentationState()),
                 "recycle on a ring that is not full");
}
#endif

TEST(CircularListTest, RingOfValues) {
    CircularList<int> list(3);
    for (int i = 1; i <= 5; ++i)
        list.push(i);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[2], 5);
    // The list holds 3, 4, 5. Trimming one from the start and popping one from the end leaves just
    // 4, so after growing to five the pushes of 6 and 7 land at indices 1 and 2.
    list.trimStart(1);
    EXPECT_EQ(list[0], 4);
    EXPECT_EQ(list.pop(), 5);
    EXPECT_EQ(list.count(), 1);
    list.setMaxLength(5);
    list.push(6);
    list.push(7);
    EXPECT_EQ(list[0], 4);
    EXPECT_EQ(list[2], 7);

    int made = 0;
    // The factory counts its calls, so a second call for slot 3 would return 101. The same 100 on
    // the second read shows that the first value was stored.
    CircularList<int> lazy(4, [&made] { return 100 + made++; });
    EXPECT_EQ(lazy[3], 100);
    EXPECT_EQ(lazy[3], 100) << "the made value is stored";
    lazy.set(1, 9);
    EXPECT_EQ(lazy[1], 9);
    // Popping an empty list gives an empty optional, not a made value.
    EXPECT_FALSE(CircularList<int>(2).pop());
}

TEST(LineTest, DebugDescription) {
    Line empty;
    EXPECT_EQ(empty.debugDescription(), "[]");
    Line line;
    line.fragments = {{std::string("ab"), 0, 0, 2}, {std::string("cd"), 1, 0, 2}};
    line.length = 4;
    // The text starts with the number of fragments and the line's length, and ends in an open
    // bracket. Further down, a newline is escaped and a fragment without text prints as an empty
    // pair.
    EXPECT_EQ(line.debugDescription(), "2/4: [ab][cd][");
    line.fragments.push_back({std::string("\n"), 1, 2, 1});
    line.fragments.push_back({std::nullopt, 2, 0, 0});
    line.length = 5;
    EXPECT_EQ(line.debugDescription(), "4/5: [ab][cd][\\n][][");
}

}  // namespace
}  // namespace tervix
