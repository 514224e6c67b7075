// The values of a section: lookups, order, change count, and the sizes where
// the map changes how it finds its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/value_map.hpp"
#include "kelvio/job/value_map_detail.hpp"

using namespace kelvio;

TEST(ValueMap, SetEraseAndIndexStayConsistent) {
    ValueMap m;
    for (int i = 0; i < 40; ++i) m.set("K" + std::to_string(i), std::to_string(i));
    m.set("K5", "five");
    EXPECT_EQ(m.index_of("K5"), 5u);
    EXPECT_TRUE(m.erase("K3"));
    EXPECT_FALSE(m.erase("K3"));
    EXPECT_EQ(m.index_of("K5"), 4u);
    EXPECT_EQ(m.get("K5"), "five");
    EXPECT_EQ(m.find("K3"), nullptr);
    m.set("K3", "back");
    EXPECT_EQ(m.index_of("K3"), 39u);  // a new key goes to the end of the order
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(m.contains("K" + std::to_string(i))) << i;
    ValueMap copy = m;
    copy.set("K0", "changed");
    EXPECT_EQ(m.get("K0"), "0");
    EXPECT_EQ(copy.get("K39"), "39");
}

// Lookups against a plain model while keys come and go, in maps small
// enough to be scanned and large enough to be indexed: keys that differ only
// in one byte, share sizes and bytes, are empty or are prefixes of others.
TEST(ValueMap, LookupsAgreeWithAModelThroughInsertsErasesAndCopies) {
    std::vector<std::string> keys = {"", "W", "WW", "WW1", "WW2", "WW3", "WW4", "WW5", "WX1", "WY1",
                                     "WDT0D", "WDT1D", "WDT0M", "WType", "WTYPE", "wtype", "WDepth",
                                     "WDepth ", "C\xC3\xA7", "C\xC3\xA8"};
    for (int i = 0; i < 60; ++i) keys.push_back("K" + std::to_string(i * 7919 % 1000));
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (std::size_t limit : {6u, 12u, 80u}) {
        ValueMap m;
        std::map<std::string, std::string> model;
        for (int step = 0; step < 3000; ++step) {
            const std::string& k = keys[next() % std::min(limit, keys.size())];
            switch (next() % 4) {
                case 0:
                case 1:
                    m.set(k, std::to_string(step));
                    model[k] = std::to_string(step);
                    break;
                case 2:
                    EXPECT_EQ(m.erase(k), model.erase(k) == 1) << k;
                    break;
                default:
                    if (next() % 50 == 0) {
                        m.clear();
                        model.clear();
                    }
            }
            if (step % 7 == 0) {
                const ValueMap copy = m;
                for (const std::string& q : keys) {
                    const auto it = model.find(q);
                    const std::string* got = copy.find(q);
                    ASSERT_EQ(got != nullptr, it != model.end()) << "step " << step << " key '" << q << "'";
                    if (got) {
                        EXPECT_EQ(*got, it->second);
                    }
                }
            }
        }
        EXPECT_EQ(m.size(), model.size());
    }
}

// insert from views copies the texts in: the buffer the views looked at is
// written over after each insert. A present key is refused in every size
// (scanned or indexed) and in both forms, and keeps its value and place.
TEST(ValueMap, InsertCopiesItsTextsAndKeepsTheFirstValue) {
    for (const int n : {1, 8, 9, 40, 300}) {
        ValueMap m;
        std::string buffer;
        for (int i = 0; i < n; ++i) {
            buffer = "K" + std::to_string(i) + "=value " + std::to_string(i) + " of a long text";
            const std::string_view view = buffer;
            const std::size_t eq = view.find('=');
            EXPECT_TRUE(m.insert(view.substr(0, eq), view.substr(eq + 1))) << n << " " << i;
            buffer.assign(buffer.size(), '#');
        }
        for (int i = 0; i < n; ++i) {
            const std::string key = "K" + std::to_string(i);
            EXPECT_FALSE(m.insert(std::string_view(key), std::string_view("later"))) << n << " " << key;
            EXPECT_FALSE(m.insert(std::string(key), std::string("later"))) << n << " " << key;
        }
        ASSERT_EQ(m.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(m.at(static_cast<std::size_t>(i)).first, "K" + std::to_string(i)) << n;
            EXPECT_EQ(m.get("K" + std::to_string(i)), "value " + std::to_string(i) + " of a long text") << n;
        }
        EXPECT_TRUE(m.insert(std::string_view(), std::string_view()));  // the empty key is a key
        EXPECT_FALSE(m.insert(std::string_view(), std::string_view("x")));
        EXPECT_EQ(m.index_of(""), static_cast<std::size_t>(n));
    }
}

// Whoever showed a map's values tells by its change count whether they are
// still the same: every change makes the count grow, an assignment too, even
// from a map that counted fewer changes; a read leaves it.
TEST(ValueMap, ItsChangeCountGrowsWithEveryChange) {
    ValueMap m{{"A", "1"}, {"B", "2"}};
    ValueMap fresh;  // has counted no change
    struct Step {
        const char* what;
        std::function<void()> act;
        bool changes;
    };
    const Step steps[] = {
        {"a value read", [&] { (void)m.get("A"); }, false},
        {"a present key set", [&] { m.set("A", "3"); }, true},
        {"a present key set to its own text (not compared)", [&] { m.set("A", "3"); }, true},
        {"a new key set", [&] { m.set("C", "4"); }, true},
        {"a key inserted", [&] { EXPECT_TRUE(m.insert(std::string("D"), std::string("5"))); }, true},
        {"a present key inserted", [&] { EXPECT_FALSE(m.insert(std::string_view("D"), "6")); }, false},
        {"an absent key erased", [&] { EXPECT_FALSE(m.erase("Z")); }, false},
        {"a key erased", [&] { EXPECT_TRUE(m.erase("B")); }, true},
        {"room made and given back", [&] { m.reserve(40); m.shrink_to_fit(); }, false},
        {"another map copied in", [&] { m = fresh; }, true},
        {"a map moved in", [&] { m = ValueMap{{"E", "7"}}; }, true},
        {"emptied", [&] { m.clear(); }, true},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = m.revision();
        step.act();
        if (step.changes) {
            EXPECT_GT(m.revision(), before) << step.what;
        } else {
            EXPECT_EQ(m.revision(), before) << step.what;
        }
    }
    // A map moved from has lost its values: it counts that too.
    ValueMap from{{"A", "1"}};
    const std::uint64_t was = from.revision();
    ValueMap to(std::move(from));
    EXPECT_GT(from.revision(), was);  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    EXPECT_EQ(to.get("A"), "1");
}

TEST(ValueMap, LookupsInterleavedOverMapsOfOtherKeyOrders) {
    // The same keys in several orders and subsets, of small (scanned) and
    // large (indexed) sizes; every lookup goes to another map than the one
    // before, so where a key was last found says nothing of where it is now.
    const std::vector<std::string> keys = {"WType", "WSide", "WW1", "WW2", "WW3", "WDT0D", "WDT1D", "WDT0M",
                                           "WDT1M", "WX1", "WY1", "WDepth", "WComment", "WX2", "WW4"};
    std::vector<std::vector<std::string>> orders;
    orders.push_back(keys);
    orders.emplace_back(keys.rbegin(), keys.rend());
    orders.emplace_back(keys.begin() + 3, keys.begin() + 9);  // small: scanned
    orders.emplace_back(keys.rbegin() + 2, keys.rbegin() + 7);
    std::vector<std::string> rotated(keys.begin() + 5, keys.end());
    rotated.insert(rotated.end(), keys.begin(), keys.begin() + 5);
    orders.push_back(rotated);
    std::vector<ValueMap> maps(orders.size());
    for (std::size_t m = 0; m < orders.size(); ++m)
        for (const std::string& k : orders[m]) maps[m].set(k, k + "@" + std::to_string(m));
    for (int round = 0; round < 3; ++round) {
        for (const std::string& k : keys) {
            for (std::size_t m = 0; m < maps.size(); ++m) {
                const std::size_t at = maps[m].index_of(k);
                const auto want = std::find(orders[m].begin(), orders[m].end(), k);
                if (want == orders[m].end()) {
                    EXPECT_EQ(at, ValueMap::npos) << k << " in map " << m;
                    continue;
                }
                ASSERT_EQ(at, static_cast<std::size_t>(want - orders[m].begin())) << k << " in map " << m;
                EXPECT_EQ(maps[m].at(at).second, k + "@" + std::to_string(m));
            }
        }
    }
}

// Sections of every size about the ends of the map's ways of finding a key:
// scanned up to INDEX_FROM keys, then a table of 16-bit slots up to
// MAX_KEYS16 keys, then one of 32-bit slots (32,767 and 32,768 keys, past a
// signed 16-bit count, and 65,535 and 65,536, past an unsigned one, included).
// Read from a file's text, every key is found at its place with its value, a
// repeated key keeps its first value, an absent key is absent; a key erased
// or added at the edge leaves every other key where the order says.
TEST(ValueMap, SectionsAboutTheEndsOfItsTablesFindEveryKey) {
    using value_map_detail::INDEX_FROM;
    using value_map_detail::MAX_KEYS16;
    const std::size_t sizes[] = {INDEX_FROM,     INDEX_FROM + 1, MAX_KEYS16, MAX_KEYS16 + 1, 32767,
                                 32768,          32769,          65535,      65536,          70000};
    // Keys of one size and of others, some longer than the words compared
    // at once.
    const auto key = [](std::size_t i) {
        return (i % 5 == 0 ? "WKelvioLongKeyNumber" : "K") + std::to_string(i);
    };
    const auto found_in_order = [&](const ValueMap& m, std::size_t n, std::size_t gap, const char* what) {
        ASSERT_EQ(m.size(), n - (gap < n ? 1 : 0)) << what;
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == gap) {
                ASSERT_EQ(m.index_of(key(i)), ValueMap::npos) << what << " " << key(i);
                continue;
            }
            ASSERT_EQ(m.index_of(key(i)), at) << what << " " << key(i);
            ASSERT_EQ(m.at(at).second, "v" + std::to_string(i)) << what << " " << key(i);
            ++at;
        }
        EXPECT_EQ(m.find(key(n)), nullptr) << what;
        EXPECT_EQ(m.find("K"), nullptr) << what;
        EXPECT_EQ(m.find(""), nullptr) << what;
    };
    for (const std::size_t n : sizes) {
        SCOPED_TRACE(n);
        std::string text = ":BIG\n";
        for (std::size_t i = 0; i < n; ++i) text += key(i) + " = v" + std::to_string(i) + "\n";
        for (std::size_t i = 0; i < n; i += n / 3) text += key(i) + " = later\n";
        text += ":NEXT\nA = 1\n";
        const std::vector<Section> sections = parse(text);
        ASSERT_EQ(sections.size(), 2u);
        ASSERT_EQ(sections[1].get("A"), "1");
        ValueMap m = sections[0].values;
        found_in_order(m, n, n, "read");

        // Erased in the middle: the keys after it move up one place.
        ASSERT_TRUE(m.erase(key(n / 2)));
        found_in_order(m, n, n / 2, "one erased");
        // Added again: it goes to the end, past the edge once more.
        m.set(key(n / 2), "v" + std::to_string(n / 2));
        EXPECT_EQ(m.index_of(key(n / 2)), n - 1);
        EXPECT_EQ(m.get(key(n - 1)), "v" + std::to_string(n - 1));
    }
}

// The same edges crossed a key at a time, as a reader adds them: at each
// size about an edge every key so far is found.
TEST(ValueMap, KeysAddedOneByOneAcrossTheEdgesStayFound) {
    using value_map_detail::MAX_KEYS16;
    const std::vector<std::size_t> checks = {MAX_KEYS16, MAX_KEYS16 + 1, MAX_KEYS16 + 2, 32767, 32768,
                                             32769,      65535,          65536,          65537};
    ValueMap m;
    for (std::size_t n = 1; n <= checks.back(); ++n) {
        ASSERT_TRUE(m.insert("K" + std::to_string(n - 1), std::to_string(n - 1)));
        if (std::find(checks.begin(), checks.end(), n) == checks.end()) continue;
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(m.index_of("K" + std::to_string(i)), i) << n;
        EXPECT_FALSE(m.insert(std::string("K0"), std::string("again"))) << n;
        EXPECT_FALSE(m.contains("K" + std::to_string(n))) << n;
    }
}
