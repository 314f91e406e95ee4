// The growable array and its iterator.

#include "extension/base/TArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Brannik;

namespace {

// Checks a growable array through its public calls: how its capacity grows, what it refuses, how
// elements move on insertion and removal, and how its iterator walks. Calls that cannot be carried
// out report false, and reads that miss return an empty element, so the tests look at results and
// not at exceptions. This helper copies the elements into a vector by index, which lets a test
// compare contents and order at once.
std::vector<int> contents(const TArray<int>& array)
{
    std::vector<int> values;
    for (int32 i = 0; i < array.count(); ++i)
        values.push_back(array.at(i));
    return values;
}

} // namespace

// Capacity changes only when an add finds the array full. A positive step is added to it, 2 to 5
// with step 3, while -1 doubles it, 5 to 10. An array of capacity 0 with step -1 starts at 10,
// since doubling 0 would lead nowhere.
TEST(Arrays, CapacityGrowsByTheGrowthStep)
{
    struct Case {
        int32 initialSize;
        int32 growthStep;
        std::vector<int32> capacities; // after 1, 2, ... adds
    } cases[] = {
        {0, 10, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}},
        {0, -1, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20}},
        {5, -1, {5, 5, 5, 5, 5, 10}},
        {2, 3, {2, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.growthStep);
        TArray<int> array(c.initialSize, c.growthStep);
        EXPECT_EQ(array.capacity(), c.initialSize);
        for (std::size_t i = 0; i < c.capacities.size(); ++i) {
            ASSERT_TRUE(array.add(static_cast<int>(i + 1)));
            EXPECT_EQ(array.capacity(), c.capacities[i]) << "after add " << i + 1;
        }
        // Growth keeps the elements.
        for (int32 i = 0; i < array.count(); ++i)
            EXPECT_EQ(array.at(i), i + 1);
    }
    // The table cannot tell doubling from steps of ten, as both give 10 and then 20. The 21st add
    // can: doubling gives 40, a step of ten would give 30.
    TArray<int> doubling(0, -1);
    for (int i = 0; i < 21; ++i)
        doubling.add(i);
    EXPECT_EQ(doubling.capacity(), 40);
}

// A growth step of 0 fixes the capacity. With initial size 0 not even one element fits; with 2 the
// third add is refused.
TEST(Arrays, AnArrayThatMayNotGrowRefusesEveryAdd)
{
    TArray<int> fixed(0, 0);
    EXPECT_FALSE(fixed.add(1));
    EXPECT_TRUE(fixed.isEmpty());
    TArray<int> sized(2, 0);
    EXPECT_TRUE(sized.add(1));
    EXPECT_TRUE(sized.add(2));
    EXPECT_FALSE(sized.add(3));
}

TEST(Arrays, InsertAtAcceptsPositionsUpToTheCount)
{
    TArray<int> array;
    array.add(1);
    array.add(3);
    EXPECT_TRUE(array.insertAt(1, 2));
    // The count itself is a valid position and appends; one beyond it is refused and leaves the
    // contents alone.
    EXPECT_TRUE(array.insertAt(array.count(), 4));
    EXPECT_FALSE(array.insertAt(array.count() + 1, 5));
    EXPECT_FALSE(array.insertAt(-1, 0));
    EXPECT_EQ(contents(array), (std::vector<int> {1, 2, 3, 4}));
}

TEST(Arrays, MissesAnswerTheEmptyElement)
{
    // With pointers as elements, the empty element is a null pointer.
    TArray<unsigned char*> buffers(0, 10);
    unsigned char byte = 0;
    buffers.add(&byte);
    EXPECT_EQ(buffers.at(-1), nullptr);
    EXPECT_EQ(buffers.at(1), nullptr);
    EXPECT_EQ(buffers.at(0), &byte);
    // A lookup that finds nothing also answers null; indexOf tells a miss by -1.
    EXPECT_EQ(buffers.lookup(nullptr), nullptr);
    EXPECT_EQ(buffers.indexOf(&byte), 0);
    EXPECT_EQ(buffers.indexOf(nullptr), -1);
}

TEST(Arrays, RemovalShiftsTheRestDown)
{
    TArray<int> array;
    for (int value : {10, 20, 30})
        array.add(value);
    EXPECT_TRUE(array.removeAt(0));
    EXPECT_EQ(contents(array), (std::vector<int> {20, 30}));
    // Two elements are left, so 2 is already out of range. Unlike insertAt, removal does not
    // accept the count as a position.
    EXPECT_FALSE(array.removeAt(2));
    EXPECT_FALSE(array.removeAt(-1));

    TArray<int> twice;
    for (int value : {7, 8, 7})
        twice.add(value);
    EXPECT_EQ(twice.countOf(7), 2);
    // Only the first match goes: 7, 8, 7 becomes 8, 7.
    EXPECT_TRUE(twice.remove(7));
    EXPECT_EQ(contents(twice), (std::vector<int> {8, 7}));
    EXPECT_FALSE(twice.remove(9));
    EXPECT_TRUE(twice.contains(7));

    twice.removeAll();
    EXPECT_TRUE(twice.isEmpty());
    // Emptying the array keeps its storage, unlike resize(0), which brings the capacity down to 0.
    EXPECT_EQ(twice.capacity(), 10);
    EXPECT_FALSE(twice.remove(8));
}

TEST(Arrays, IteratorWalksForwardAndBack)
{
    TArray<int> empty;
    // The caller owns the iterator that newIterator returns, hence the unique_ptr.
    std::unique_ptr<TIterator<int>> none(empty.newIterator());
    EXPECT_TRUE(none->done());
    // Stepping an iterator that is done gives the empty element, 0 for int.
    EXPECT_EQ(none->next(), 0);

    TArray<int> array;
    for (int value : {1, 2, 3})
        array.add(value);
    std::unique_ptr<TIterator<int>> iterator(array.newIterator());
    std::vector<int> forward;
    while (!iterator->done())
        forward.push_back(iterator->next());
    EXPECT_EQ(forward, (std::vector<int> {1, 2, 3}));
    // After the forward walk the iterator is done, so it has to be placed on the last element
    // before walking back. Going past the first element makes it done again.
    iterator->last();
    std::vector<int> backward;
    while (!iterator->done())
        backward.push_back(iterator->previous());
    EXPECT_EQ(backward, (std::vector<int> {3, 2, 1}));

    iterator->first();
    EXPECT_EQ(iterator->current(), 1);
    // The dereferenced iterator gives the current element, 1, which is then removed by value.
    EXPECT_TRUE(array.remove(*iterator));
    EXPECT_EQ(contents(array), (std::vector<int> {2, 3}));
}

TEST(Arrays, ResizeBelowTheCountDropsTheTail)
{
    TArray<int> array;
    for (int value : {1, 2, 3, 4})
        array.add(value);
    EXPECT_TRUE(array.resize(2));
    EXPECT_EQ(contents(array), (std::vector<int> {1, 2}));
    EXPECT_TRUE(array.resize(0));
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 0);
    // The new instance does not take over the capacity of 0: it can grow, and its first add gives
    // it 10. The caller owns it.
    std::unique_ptr<TContainer<int>> fresh(array.newInstance());
    EXPECT_TRUE(fresh->add(1));
    EXPECT_EQ(fresh->capacity(), 10);
}
