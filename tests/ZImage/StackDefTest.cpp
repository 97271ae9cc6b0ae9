// Cutting picture lists into stacks: one per picture, fixed counts, brackets.
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The pointers in list stay valid while owned grows, because a growing vector moves the
// unique_ptrs and not the pictures they point to. Both hold the pictures in the order of the
// biases, so an index means the same picture in either.
struct Pictures
{
    std::vector<std::unique_ptr<ImageDef>> owned;
    QList<ImageDef *> list;
    explicit Pictures(const std::vector<float> &biases)
    {
        for (float b : biases) {
            owned.emplace_back(new ImageDef);
            owned.back()->exif.exposureBias = b;
            list.append(owned.back().get());
        }
    }
};

// Cuts the list and returns the length of each stack. The index next runs on across the stacks, so
// a skipped, repeated or reordered picture fails here. The stacks come back without a parent,
// which leaves it to the caller to delete them.
std::vector<int> sizes(const Pictures &p, int mode, int count, int timelaps = 0)
{
    std::vector<int> out;
    int next = 0;
    for (StackDef *s : StackDef::CreateStacks(p.list, timelaps, mode, count)) {
        out.push_back(s->images.size());
        for (const QPointer<ImageDef> &i : s->images)
            EXPECT_EQ(i.data(), p.list[next++]); // consecutive, in list order
        EXPECT_EQ(s->parent(), nullptr);
        delete s;
    }
    return out;
}

} // namespace

TEST(StackDefTest, Modes)
{
    using V = std::vector<int>;
    const Pictures ten(std::vector<float>(10, 0.0f));
    // Mode 0 ignores the count of 3 and gives ten stacks of one.
    EXPECT_EQ(sizes(ten, 0, 3), V(10, 1));
    // The last stack takes the remainder: 10 pictures by 3 leave 1.
    EXPECT_EQ(sizes(ten, 2, 3), (V{3, 3, 3, 1}));
    EXPECT_EQ(sizes(ten, 2, 10), (V{10}));
    EXPECT_EQ(sizes(ten, 2, 50), (V{10}));
    for (int below : {0, -1, -4, INT_MIN}) // every count below 1 counts as 1
        EXPECT_EQ(sizes(ten, 2, below), V(10, 1)) << below;
    const Pictures nine(std::vector<float>(9, 0.0f));
    EXPECT_EQ(sizes(nine, 2, 3), (V{3, 3, 3}));
    // Bracketing; pictures without exposure bias give one stack each.
    EXPECT_EQ(sizes(nine, 1, 0), V(9, 1));
    const Pictures brackets({-2, 0, 2, -2, 0, 2});
    EXPECT_EQ(sizes(brackets, 1, 0), (V{3, 3}));
    const Pictures uneven({0, -2, 2, 0, 2, 0, -2, 2});
    // A new stack starts where the bias of the current stack's first picture comes back. Here 0
    // recurs at indexes 3 and 5, which cuts eight pictures into 3, 2 and 3. Mode 7 and a timelaps
    // value give the same cut.
    EXPECT_EQ(sizes(uneven, 1, 0), (V{3, 2, 3}));
    EXPECT_EQ(sizes(uneven, 7, 0), (V{3, 2, 3}));
    EXPECT_EQ(sizes(uneven, 1, 0, 12345), (V{3, 2, 3}));
    const Pictures nan({NAN, NAN, NAN});
    // NaN compares unequal even to itself, so the first bias never comes back and no cut is made.
    EXPECT_EQ(sizes(nan, 1, 0), (V{3}));
    const Pictures none({});
    for (int mode : {0, 1, 2})
        EXPECT_TRUE(sizes(none, mode, 3).empty());
}

// The list as a copy and the first picture of a path, exactly as written;
// a destroyed picture reads as null and is never found.
TEST(StackDefTest, ImagesAndFindImage)
{
    Pictures p({0, 0, 0});
    p.owned[0]->path = QStringLiteral("/photos/a.jpg");
    p.owned[1]->path = QStringLiteral("/photos/B.jpg");
    p.owned[2]->path = QStringLiteral("/photos/a.jpg");
    StackDef stack(QList<QPointer<ImageDef>>{p.list[0], p.list[1], p.list[2]});
    EXPECT_EQ(stack.Images(), stack.images);
    EXPECT_EQ(stack.FindImage(QStringLiteral("/photos/a.jpg")).data(), p.list[0]);
    EXPECT_EQ(stack.FindImage(QStringLiteral("/photos/B.jpg")).data(), p.list[1]);
    EXPECT_TRUE(stack.FindImage(QStringLiteral("/photos/b.jpg")).isNull()); // case-sensitive
    EXPECT_TRUE(stack.FindImage(QString()).isNull());
    // Destroying the picture clears the stack's QPointer, and the search goes on to the third
    // picture, which has the same path. From here p.list[0] dangles and must not be followed.
    p.owned[0].reset();
    EXPECT_TRUE(stack.images[0].isNull());
    EXPECT_EQ(stack.FindImage(QStringLiteral("/photos/a.jpg")).data(), p.list[2]);
}
