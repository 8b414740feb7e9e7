// Random sequences of changes against a plain in-memory model of the records: appends,
// replaces (memo included), deletes, recalls, packs, transactions rolled back or ended, and
// reopening, in exclusive and shared use. The table must read like the model at every check.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/io/test_support.h"
#include "engine/table/index_hook.h"
#include "engine/table/table.h"

namespace engine {
namespace {

using engine::testing::TempDir;

struct Row {
    std::string name;
    double amount = 0;
    std::string note;
    bool deleted = false;
};

std::string why(const Status& s) { return s.ok() ? "" : s.error().message; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

void expectSame(Table& t, const std::vector<Row>& model, const std::string& when) {
    ASSERT_EQ(t.recordCount(), model.size()) << when;
    for (std::uint32_t n = 1; n <= model.size(); ++n) {
        ASSERT_TRUE(t.goTo(n).ok()) << when;
        const Row& r = model[n - 1];
        ASSERT_EQ(trimmed(t.textView(0)), r.name) << when << " record " << n;
        double d = -1;
        ASSERT_TRUE(t.numberAt(1, d));
        ASSERT_DOUBLE_EQ(d, r.amount) << when << " record " << n;
        Result<Value> note = t.value(2);
        ASSERT_TRUE(note.ok()) << note.error().message;
        ASSERT_EQ(note->text, r.note) << when << " record " << n;
        ASSERT_EQ(t.isDeleted(), r.deleted) << when << " record " << n;
    }
}

// An "index" of NAME kept through the maintenance seam: it must always equal the table's.
class NameIndex : public IndexMaintainer {
public:
    std::multiset<std::pair<std::string, std::uint32_t>> keys;
    std::string next;
    bool broken = false;
    Status beforeChange(Table& t, std::uint32_t r) override {
        auto it = keys.find({trimmed(t.textView(0)), r});
        if (it == keys.end())
            broken = true;
        else
            keys.erase(it);
        return {};
    }
    Status prepareChange(Table& t, std::uint32_t, bool) override {
        next = trimmed(t.textView(0));
        return {};
    }
    Status applyChange(Table&, std::uint32_t r) override {
        keys.insert({next, r});
        return {};
    }
    void finishChange(Table&, bool) override {}
    Status preparePack(Table&, std::vector<std::pair<std::string, std::string>>&) override {
        return {};
    }
    Status afterPack(Table& t) override {
        keys.clear();
        for (std::uint32_t n = 1; n <= t.recordCount(); ++n) {
            KES_RETURN_IF_ERROR(t.goTo(n));
            keys.insert({trimmed(t.textView(0)), n});
        }
        return {};
    }
};

void expectIndexed(const NameIndex& index, const std::vector<Row>& model, const std::string& when) {
    std::multiset<std::pair<std::string, std::uint32_t>> want;
    for (std::uint32_t n = 1; n <= model.size(); ++n) want.insert({model[n - 1].name, n});
    EXPECT_FALSE(index.broken) << when;
    EXPECT_EQ(index.keys, want) << when;
}

void runModel(bool exclusive, unsigned seed) {
    TempDir dir;
    std::string path = dir.file("model.dbf");
    std::vector<FieldSpec> fields = {{"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M'}};
    ASSERT_TRUE(Table::create(path, fields).ok());
    auto open = [&] {
        auto t = Table::open(path, OpenMode{exclusive, false});
        EXPECT_TRUE(t.ok());
        return std::move(*t);
    };
    NameIndex index;  // outlives the table
    std::unique_ptr<Table> t = open();
    t->addMaintainer(&index);
    std::vector<Row> model;
    std::vector<std::vector<Row>> saved;  // model at each open journal level
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 1500; ++step) {
        std::string when = "step " + std::to_string(step);
        int op = pick(100);
        if (op < 30 || model.empty()) {
            ASSERT_TRUE(t->appendBlank().ok());
            Row r;
            r.name = "n" + std::to_string(step);
            ASSERT_TRUE(t->setValue(0, Value::character(r.name)).ok());
            model.push_back(r);
        } else if (op < 55) {
            std::uint32_t n = static_cast<std::uint32_t>(pick(static_cast<int>(model.size())) + 1);
            {
                Status st = t->goTo(n);
                ASSERT_TRUE(st.ok()) << when << ": " << why(st);
            }
            double amount = (pick(2000000) - 1000000) / 100.0;  // what 2-decimal text reads back
            ASSERT_TRUE(t->setValue(1, Value::num(amount, 2)).ok()) << when;
            model[n - 1].amount = amount;
            if (pick(2)) {
                std::string note(static_cast<std::size_t>(pick(300)),
                                 static_cast<char>('a' + pick(26)));
                ASSERT_TRUE(t->setValue(2, Value::character(note)).ok()) << when;
                model[n - 1].note = note;
            }
        } else if (op < 70) {
            std::uint32_t n = static_cast<std::uint32_t>(pick(static_cast<int>(model.size())) + 1);
            {
                Status st = t->goTo(n);
                ASSERT_TRUE(st.ok()) << when << ": " << why(st);
            }
            bool del = pick(3) != 0;
            ASSERT_TRUE((del ? t->deleteRecord() : t->recall()).ok()) << when;
            model[n - 1].deleted = del;
        } else if (op < 74 && exclusive && saved.empty()) {
            ASSERT_TRUE(t->pack().ok()) << when;
            std::vector<Row> live;
            for (const Row& r : model)
                if (!r.deleted) live.push_back(r);
            model = live;
        } else if (op < 80 && saved.size() < 3) {
            t->beginJournal();
            saved.push_back(model);
        } else if (op < 86 && !saved.empty()) {
            if (pick(2)) {
                ASSERT_TRUE(t->rollbackJournal().ok()) << when;
                model = saved.back();
            } else {
                (void)t->endJournal();
            }
            saved.pop_back();
            if (saved.empty()) {
                ASSERT_TRUE(t->unlockAll().ok());
            }
        } else if (op < 90 && saved.empty()) {
            ASSERT_TRUE(t->close().ok());
            t = open();
            t->addMaintainer(&index);
            expectSame(*t, model, when + " after reopening");
        } else if (op < 95) {
            // Renames exercise the maintainers' old and new images.
            auto n = static_cast<std::uint32_t>(pick(static_cast<int>(model.size())) + 1);
            ASSERT_TRUE(t->goTo(n).ok());
            std::string name = "r" + std::to_string(step);
            ASSERT_TRUE(t->setValue(0, Value::character(name)).ok()) << when;
            model[n - 1].name = name;
        } else {
            expectSame(*t, model, when);
            expectIndexed(index, model, when);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
    expectIndexed(index, model, "at the end");
    while (!saved.empty()) {
        (void)t->endJournal();
        saved.pop_back();
    }
    ASSERT_TRUE(t->close().ok());
    t = open();
    expectSame(*t, model, "at the end");
}

TEST(TableModel, ExclusiveUseMatchesTheModel) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        runModel(true, seed);
    }
}

TEST(TableModel, SharedUseMatchesTheModel) {
    for (unsigned seed : {4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        runModel(false, seed);
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Table buffering: changes show in the table at once and reach the file only when committed;
// a revert brings back the file's state.
void runBufferedModel(unsigned seed, bool exclusive) {
    TempDir dir;
    std::string path = dir.file("buffered.dbf");
    std::vector<FieldSpec> fields = {{"NAME", 'C', 12}, {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M'}};
    ASSERT_TRUE(Table::create(path, fields).ok());
    auto open = [&] {
        auto t = Table::open(path, OpenMode{exclusive, false});
        EXPECT_TRUE(t.ok());
        EXPECT_TRUE((*t)->setBuffering(Buffering::OptimisticTable).ok());
        return std::move(*t);
    };
    NameIndex index;  // follows what is committed; outlives the table
    std::unique_ptr<Table> t = open();
    t->addMaintainer(&index);
    std::vector<Row> view, disk;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 800; ++step) {
        std::string when = "step " + std::to_string(step);
        int op = pick(100);
        if (op < 25 || view.empty()) {
            ASSERT_TRUE(t->appendBlank().ok()) << when;
            Row r;
            r.name = "b" + std::to_string(step);
            ASSERT_TRUE(t->setValue(0, Value::character(r.name)).ok()) << when;
            view.push_back(r);
        } else if (op < 55) {
            auto n = static_cast<std::uint32_t>(pick(static_cast<int>(view.size())) + 1);
            Status st = t->goTo(n);
            ASSERT_TRUE(st.ok()) << when << ": " << why(st);
            double amount = (pick(200000) - 100000) / 100.0;
            ASSERT_TRUE(t->setValue(1, Value::num(amount, 2)).ok()) << when;
            view[n - 1].amount = amount;
            if (pick(3) == 0) {
                std::string note(static_cast<std::size_t>(pick(200)), 'q');
                ASSERT_TRUE(t->setValue(2, Value::character(note)).ok()) << when;
                view[n - 1].note = note;
            }
            if (pick(4) == 0) {
                ASSERT_TRUE(t->deleteRecord().ok()) << when;
                view[n - 1].deleted = true;
            }
            if (pick(4) == 0) {
                std::string name = "r" + std::to_string(step);
                ASSERT_TRUE(t->setValue(0, Value::character(name)).ok()) << when;
                view[n - 1].name = name;
            }
        } else if (op < 65) {
            ASSERT_TRUE(t->commitBuffer(true, false).ok()) << when;
            disk = view;
            expectIndexed(index, disk, when + " after commit");
        } else if (op < 72) {
            ASSERT_TRUE(t->revertBuffer(true).ok()) << when;
            view = disk;
            expectIndexed(index, disk, when + " after revert");
        } else if (op < 76) {
            ASSERT_TRUE(t->commitBuffer(true, false).ok()) << when;
            disk = view;
            ASSERT_TRUE(t->close().ok()) << when;
            t = open();
            t->addMaintainer(&index);
            expectSame(*t, disk, when + " after reopening");
        } else {
            expectSame(*t, view, when);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(TableModel, TableBufferingMatchesTheModel) {
    for (unsigned seed : {7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        runBufferedModel(seed, true);
        runBufferedModel(seed + 10, false);
    }
}

}  // namespace
}  // namespace engine
