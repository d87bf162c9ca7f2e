// The allocation-checked containers the component uses instead of the
// standard ones: contents through growth, moves of elements that own memory,
// shared text outliving its maker.
#include <gtest/gtest.h>

#include <string>

#include "base/HeapString.h"
#include "base/HeapVector.h"
#include "base/SharedText.h"

using qz::CHeapString;
using qz::CHeapVector;
using qz::CSharedText;

// Appends far past the first reservation, so the buffer has to grow with text in it, and compares
// the result with a std::wstring built in step.
TEST(HeapString, GrowsKeepsContentsAndTerminates)
{
    CHeapString s;
    // Even before the first allocation c_str gives an empty string and not null.
    EXPECT_STREQ(L"", s.c_str());
    ASSERT_TRUE(s.Reserve(4));
    EXPECT_STREQ(L"", s.c_str());
    std::wstring expected;
    for (int i = 0; i < 200; ++i) {
        // The letters run a to z and start over: i = 25 gives z, i = 26 gives a. The first three
        // are the abc that Truncate(3) leaves.
        const wchar_t c = static_cast<wchar_t>(L'a' + i % 26);
        ASSERT_TRUE(s.Append(c));
        expected += c;
    }
    ASSERT_TRUE(s.Append(L"xyz"));
    expected += L"xyz";
    EXPECT_EQ(expected, std::wstring(s.c_str()));
    EXPECT_EQ(expected.size(), s.Length());

    s.Truncate(3);
    EXPECT_STREQ(L"abc", s.c_str());
    s.Truncate(10);  // longer than the string: no change
    EXPECT_STREQ(L"abc", s.c_str());
    // Assign from its own characters.
    ASSERT_TRUE(s.Assign(s.c_str() + 1, 2));
    // From abc, offset 1 and length 2 give bc. The source lies inside the buffer being rewritten,
    // so Assign must not free or overwrite it before reading it.
    EXPECT_STREQ(L"bc", s.c_str());
    // A null source is accepted and means the empty string.
    ASSERT_TRUE(s.Assign(nullptr));
    EXPECT_TRUE(s.Empty());
    EXPECT_STREQ(L"", s.c_str());

    ASSERT_TRUE(s.Reserve(8));
    wcscpy(s.Buffer(), L"filled");
    // Writing through Buffer does not go through the string's own bookkeeping, so the length is
    // recorded by hand: six characters, with the terminator wcscpy wrote after them.
    s.SetLength(6);
    EXPECT_TRUE(s.Equals(L"filled", 6));

    CHeapString moved(std::move(s));
    EXPECT_STREQ(L"filled", moved.c_str());
    EXPECT_STREQ(L"", s.c_str());
}

TEST(HeapVector, MovesOwningElementsThroughGrowthAndErase)
{
    CHeapVector<CHeapString> v;
    for (int i = 0; i < 50; ++i) {
        CHeapString* p = v.Emplace();
        ASSERT_NE(nullptr, p);
        ASSERT_TRUE(p->Assign(std::to_wstring(i).c_str()));
    }
    ASSERT_EQ(50u, v.Size());
    v.Erase(0);
    // The first erase shifts all down, so index 10 now holds 11, and that is what goes. Index 9 is
    // then 10 and index 10 is 12.
    v.Erase(10);
    ASSERT_EQ(48u, v.Size());
    EXPECT_STREQ(L"1", v[0].c_str());
    EXPECT_STREQ(L"10", v[9].c_str());
    EXPECT_STREQ(L"12", v[10].c_str());
    EXPECT_STREQ(L"49", v.Back().c_str());
    CHeapVector<CHeapString> w(std::move(v));
    EXPECT_TRUE(v.Empty());
    EXPECT_EQ(48u, w.Size());
    w.Clear();
    EXPECT_TRUE(w.Empty());
}

// A node that holds its children, as a parsed tree's keys do.
struct TreeNode {
    int value = 0;
    // The vector is declared while TreeNode is still incomplete, so CHeapVector must not need its
    // element's size just to be a member.
    CHeapVector<TreeNode> children;
};

TEST(HeapVector, HoldsItsOwnElementTypeThroughGrowthAndMoves)
{
    TreeNode root;
    for (int i = 0; i < 10; ++i) {
        TreeNode* child = root.children.Emplace();
        ASSERT_NE(nullptr, child);
        child->value = i;
        // Child i gets i children valued 10 * i + j. Child 0, erased below, has none; child 9 has
        // nine, the last being 10 * 9 + 8 = 98.
        for (int j = 0; j < i; ++j) {
            TreeNode* grandchild = child->children.Emplace();
            ASSERT_NE(nullptr, grandchild);
            grandchild->value = 10 * i + j;
        }
    }
    root.children.Erase(0);
    TreeNode moved(std::move(root));
    EXPECT_TRUE(root.children.Empty());
    ASSERT_EQ(9u, moved.children.Size());
    EXPECT_EQ(9, moved.children.Back().value);
    ASSERT_EQ(9u, moved.children.Back().children.Size());
    EXPECT_EQ(98, moved.children.Back().children.Back().value);
}

TEST(SharedText, CopiesShareAndCompareByContents)
{
    CSharedText a;
    EXPECT_STREQ(L"", a.c_str());
    {
        // Dies at the end of this scope, so the copy in a must keep the text alive by itself.
        CSharedText made;
        ASSERT_TRUE(CSharedText::Make(L"label\nline", 10, made));
        a = made;
    }
    EXPECT_STREQ(L"label\nline", a.c_str());
    EXPECT_EQ(10u, a.Length());

    CSharedText b;
    ASSERT_TRUE(CSharedText::Make(L"label\nline", 10, b));
    // a and b come from separate Make calls, so equality has to rest on the characters and not on
    // a shared buffer.
    EXPECT_TRUE(a == b);
    CSharedText empty;
    ASSERT_TRUE(CSharedText::Make(L"", 0, empty));
    EXPECT_TRUE(empty == CSharedText());
    EXPECT_TRUE(a != empty);
}
