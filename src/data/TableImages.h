#pragma once
// The table images of one connection (TableImage.h), kept current from the
// log of changed rows (ChangeLog.h) and made in the background
// (ImageBuilder.h): until a table's image is ready, its lists are answered by
// the engine.
#include "ChangeLog.h"
#include "Schema.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class Connection;
class ImageBuilder;
class TableImage;

// The images of one connection, one per table, kept current from the log of
// changed rows: before an image is served, the entries after the last one
// read are read (on the file only when the file or this connection changed
// since; on the server one round trip) and the rows they name read again, in
// one snapshot of the database, so that no image is served without a commit
// the connection can see. A table named by a marker, or by more entries than
// laying rows over it is worth, is read whole again (in the background when
// there is one). Inside a transaction nothing is served: the engine answers.
// A library of an older version, opened for viewing only, keeps no log: any
// change of the file reads the tables whole again.
//
// Changes that no entry records are seen by how the tables lie
// (ChangeLog::Layout), read with the entries: an image read before a VACUUM
// of the file (its rows renumbered), before a trigger of the log was dropped
// or made, or before a server's table was written anew (VACUUM FULL,
// CLUSTER), is read again in the background while the engine answers; and
// while a table's triggers are gone, any commit to the file reads it again.
class TableImages {
public:
    // Attaches itself to the connection (Connection::images()); detaches
    // when destroyed, before the connection is.
    explicit TableImages(Connection* conn);
    ~TableImages();
    TableImages(const TableImages&) = delete;
    TableImages& operator=(const TableImages&) = delete;

    // The current image of the table, or null when none can be served now:
    // inside a transaction, or while the background is still making it.
    // Without the background an image is made here, at once.
    std::shared_ptr<const TableImage> current(const TableDef& table);

    // Makes the image of every table in the background, on a connection of
    // its own, and from then on reads tables whole there; then trims the log.
    void buildInBackground();
    // Until the background has made every image asked of it so far.
    void waitForBackground();
    bool ready(const TableDef& table);  // an image is there (the background's taken in)

    qint64 patches() const { return patches_; }        // images brought up to date from the log
    qint64 wholeReads() const { return wholeReads_; }  // tables read whole (here or in the background)

private:
    struct Table {
        const TableDef* def = nullptr;  // of Schema::tables()
        std::shared_ptr<const TableImage> image;
        std::vector<qint64> pending;  // rowids named by the log since the image
        qint64 layout = 0;            // how the table lay when the image was read
    };
    void takeReady();
    void adopt(Table& t, const TableDef& def, std::shared_ptr<const TableImage> image, const ChangeLog::Mark& mark,
               qint64 layout, bool quiet);
    bool learn(const ChangeLog::Read& read, bool apply);
    void drop(Table& t);  // read again (in the background when there is one)
    void dropAll();
    void readWhole(Table& t, const TableDef& def);

    Connection* conn_;
    std::map<QString, Table> tables_;  // by name in lower case
    std::unique_ptr<ImageBuilder> builder_;
    bool started_ = false;  // the log has been read
    ChangeLog::Mark mark_;  // where this desk stands in it
    // On the server: entries read again though taken in already (of
    // transactions open when they were read), by number, with their transaction.
    std::map<qint64, qint64> seen_;
    qint64 dataVersion_ = -1, changes_ = -1;  // of the file when it was read
    ChangeLog::Layout layout_;                // how the tables lay at the last reading
    QStringList unlogged_;                    // tables whose changes write no entry now (file)
    qint64 patches_ = 0;
    qint64 wholeReads_ = 0;
};
