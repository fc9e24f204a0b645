#include "TableImages.h"
#include "ChangeLog.h"
#include "Connection.h"
#include "ImageBuilder.h"
#include "TableImage.h"
#include "Transaction.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// Rows laid over the whole read cost a little at every search: past a
// sixteenth of the table it is read anew.
size_t layerLimit(const TableImage& image) { return size_t(std::max(256, image.count() / 16)); }

} // namespace

TableImages::TableImages(Connection* conn) : conn_(conn) { conn_->attachImages(this); }

TableImages::~TableImages()
{
    builder_.reset();
    conn_->attachImages(nullptr);
}

void TableImages::buildInBackground()
{
    if (builder_ || !conn_->keepsChangeLog()) return;
    // The inventory book and the readers first, the loans, the largest, last.
    std::vector<const TableDef*> order;
    const TableDef* loans = nullptr;
    for (const TableDef& t : Schema::tables()) {
        if (tables_.count(t.name.toLower()) && tables_[t.name.toLower()].image) continue;
        if (t.name == QLatin1String("vidacha_knig31")) loans = &t;
        else order.push_back(&t);
    }
    if (loans) order.push_back(loans);
    builder_ = std::make_unique<ImageBuilder>(*conn_, order);
}

void TableImages::waitForBackground()
{
    if (!builder_) return;
    builder_->waitIdle();
    takeReady();
}

bool TableImages::ready(const TableDef& table)
{
    takeReady();
    const auto it = tables_.find(table.name.toLower());
    return it != tables_.end() && it->second.image;
}

void TableImages::takeReady()
{
    if (!builder_) return;
    if (builder_->broken()) {
        builder_.reset();  // made here from now on
        return;
    }
    for (ImageBuilder::Made& made : builder_->take()) {
        if (!made.image) continue;  // asked again when next needed
        ++wholeReads_;
        Table& t = tables_[made.table->name.toLower()];
        t.def = made.table;
        adopt(t, *made.table, std::move(made.image), made.mark, made.layout, made.quiet);
    }
}

// An image read where the log stood at mark and the table lay as layout
// says, taken in: every entry of its table it may not hold is laid over it
// at its first use. One read before the table was renumbered or written
// anew, or before the entries that it needs were dropped, is read again; so
// is one of a table without its triggers that a commit may have changed
// while it was read (not quiet).
void TableImages::adopt(Table& t, const TableDef& def, std::shared_ptr<const TableImage> image,
                        const ChangeLog::Mark& mark, qint64 layout, bool quiet)
{
    t.pending.clear();
    const ChangeLog::Read read = ChangeLog::since(conn_, mark);
    if (!started_) {
        started_ = true;
        mark_ = mark;
        layout_ = read.layout;
        unlogged_ = ChangeLog::unlogged(conn_);
    }
    const auto again = [&] {
        t.image.reset();
        if (builder_) builder_->ask(def);
    };
    if (read.layout.of(def.name.toLower()) != layout || (!quiet && unlogged_.contains(def.name.toLower())))
        return again();
    for (const ChangeLog::Entry& e : read.entries) {
        if (e.marker()) return again();  // entries it needs are gone
        if (e.table == def.name.toLower()) t.pending.push_back(e.row);
    }
    t.image = std::move(image);
    t.layout = layout;
}

void TableImages::drop(Table& t)
{
    if (t.image && builder_) builder_->ask(*t.def);
    t.image.reset();
    t.pending.clear();
}

void TableImages::dropAll()
{
    for (auto& [name, t] : tables_) drop(t);
}

void TableImages::readWhole(Table& t, const TableDef& def)
{
    t.pending.clear();
    t.image = std::make_shared<const TableImage>(conn_, def);
    t.layout = layout_.of(def.name.toLower());
    ++wholeReads_;
}

// The entries read: whether any is new to this desk or a table lies
// otherwise than when its image was read, and with apply, each new entry
// noted against its table's image (a marker drops them all) and each image
// of a table that lies otherwise dropped.
bool TableImages::learn(const ChangeLog::Read& read, bool apply)
{
    bool any = false;
    for (auto& [name, t] : tables_) {
        if (!t.image || read.layout.of(name) == t.layout) continue;
        any = true;
        if (apply) drop(t);
    }
    if (apply && read.layout.schema != layout_.schema) unlogged_ = ChangeLog::unlogged(conn_);  // (a trigger dropped or made)
    if (apply) layout_ = read.layout;
    for (const ChangeLog::Entry& e : read.entries) {
        if (e.num <= mark_.num && seen_.count(e.num)) continue;
        any = true;
        if (!apply) break;
        if (e.transaction >= read.mark.openFrom && read.mark.openFrom > 0) seen_.emplace(e.num, e.transaction);
        if (e.marker()) {
            dropAll();
            continue;
        }
        auto t = tables_.find(e.table);
        if (t != tables_.end() && t->second.image) t->second.pending.push_back(e.row);
    }
    if (apply) {
        mark_ = read.mark;
        // Entries of transactions ended since are not read again.
        for (auto it = seen_.begin(); it != seen_.end();)
            it = it->second < mark_.openFrom ? seen_.erase(it) : std::next(it);
    }
    return any;
}

std::shared_ptr<const TableImage> TableImages::current(const TableDef& table)
{
    if (conn_->inTransaction()) return nullptr;  // what it reads may yet be rolled back
    takeReady();
    Table& t = tables_[table.name.toLower()];
    t.def = &table;
    if (!conn_->keepsChangeLog()) {
        // An older library for viewing only: any change reads the tables whole.
        const qint64 version = ChangeLog::dataVersion(conn_), changes = sqlite3_total_changes64(conn_->handle());
        if (version != dataVersion_ || changes != changes_) dropAll();
        dataVersion_ = version;
        changes_ = changes;
        if (!t.image) readWhole(t, table);
        return t.image;
    }

    // Anything new? On the file the engine tells it without a statement; on
    // the server the log is read.
    qint64 version = -1, changes = -1;
    bool changed = !started_ || !t.pending.empty();
    if (!conn_->onServer()) {
        version = ChangeLog::dataVersion(conn_);
        changes = sqlite3_total_changes64(conn_->handle());
        changed = changed || version != dataVersion_ || changes != changes_;
    } else if (!changed) {
        changed = learn(ChangeLog::since(conn_, mark_), false);
    }
    if (!changed && t.image) return t.image;
    if (!t.image && builder_) {
        builder_->ask(table, true);  // a window waits for it
        if (!changed) return nullptr;
    }

    // The entries and the rows they name, in one snapshot of the database.
    Transaction snapshot(conn_, Transaction::Lock::Snapshot);
    if (!started_) {
        started_ = true;
        mark_ = ChangeLog::now(conn_);
        layout_ = ChangeLog::layout(conn_);
        unlogged_ = ChangeLog::unlogged(conn_);
    } else {
        learn(ChangeLog::since(conn_, mark_), true);
    }
    if (!conn_->onServer() && (version != dataVersion_ || changes != changes_)) {
        // A commit, and no entry tells what it changed in a table without
        // its triggers: that table is read again.
        for (const QString& name : unlogged_)
            if (const auto u = tables_.find(name); u != tables_.end()) drop(u->second);
    }
    if (!t.image) {
        if (builder_) builder_->ask(table, true);
        else readWhole(t, table);
    } else if (!t.pending.empty()) {
        std::vector<qint64>& ids = t.pending;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (ids.size() > layerLimit(*t.image)) {
            // So many rows changed that the table is read anew.
            if (builder_) {
                t.image.reset();
                t.pending.clear();
                builder_->ask(table, true);
            } else {
                readWhole(t, table);
            }
        } else {
            auto patched = std::make_shared<const TableImage>(*t.image, conn_, ids);
            ids.clear();
            ++patches_;
            const bool tooLayered = size_t(patched->layered()) > layerLimit(*patched);
            if (tooLayered && !builder_) {
                readWhole(t, table);
            } else {
                t.image = std::move(patched);
                if (tooLayered) builder_->ask(table);  // served until the new read comes
            }
        }
    }
    snapshot.commit();
    // As they were before the snapshot: a commit since is looked for again.
    dataVersion_ = version;
    changes_ = changes;
    return t.image;
}
