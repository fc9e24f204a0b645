/*
 * Issues a PIN for a reader's card and checks it at sign-in, keeping one row a card in
 * pin_chitatelia with the hash, the count of failures and the end of a lock. Both issue and signIn
 * do the slow hashing before they open a write transaction, then check under it whatever may have
 * changed meanwhile. The caller passes the current time in, and locks are measured against it.
 */
#include "Pins.h"

#include "AppError.h"
#include "Connection.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"

#include <sodium.h>

namespace Pins {
namespace {


void ready()
{
    // sodium_init runs once, at the first call, and its result is kept: after a failure every
    // later call throws too. The library returns 1 when it was already started, which also counts
    // as success.
    static const bool started = sodium_init() >= 0;
    if (!started) throw AppError(QStringLiteral("Не удалось запустить библиотеку шифрования для PIN"));
}

// The hash of a PIN in the library's text form: Argon2id at the costs meant
// for a sign-in (a fraction of a second, 64 MB), with a salt of its own.
QByteArray hashOf(const QByteArray& pin)
{
    ready();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pin.constData(), size_t(pin.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw AppError(QStringLiteral("Не хватило памяти, чтобы зашифровать PIN"));
    // The library ends its text with a zero byte, so this copies the hash without the unused rest
    // of the buffer.
    return QByteArray(out);
}

bool matches(const QByteArray& hash, const QByteArray& pin)
{
    ready();
    return crypto_pwhash_str_verify(hash.constData(), pin.constData(), size_t(pin.size())) == 0;
}

// What a card without a PIN is checked against, so that it answers as late
// as one with a PIN.
const QByteArray& stand_in()
{
    // Made at the first call and kept for the life of the process. The random text it was made
    // from is not kept.
    static const QByteArray hash = [] {
        ready();
        char random[16];
        randombytes_buf(random, sizeof random);
        return hashOf(QByteArray(random, sizeof random).toHex());
    }();
    return hash;
}

void requirePins(const Connection* conn)
{
    // Asked before the read-only test, so a library that fails both gets the message about its
    // version.
    if (!conn->keepsPins())
        throw AppError(QStringLiteral("Библиотека открыта только для просмотра и не переведена на версию %1: "
                                      "PIN для каталога в ней не выдаются")
                           .arg(Connection::SchemaVersion));
    if (conn->readOnly()) throw AppError(conn->readOnlyMessage());
}

struct Stored {
    QByteArray hash;
    QDateTime lockedUntil;
};

std::optional<Stored> stored(const Connection* conn, qlonglong ticket)
{
    Statement st(conn, QStringLiteral("select khesh, zapert_do from pin_chitatelia where num_chit_b = ?"));
    st.bind(0, ticket);
    if (!st.step()) return std::nullopt;
    // A null zapert_do reads as an invalid time, which locked takes as no lock.
    return Stored{st.value(0).toString().toLatin1(), QDateTime::fromString(st.value(1).toString(), Text::StoredTimeFormat)};
}

bool locked(const std::optional<Stored>& s, const QDateTime& now)
{
    // The end itself is outside the lock: with a lock until 10:15, a sign-in at exactly 10:15 is
    // checked as usual.
    return s && s->lockedUntil.isValid() && now < s->lockedUntil;
}

} // namespace

QString issue(const Connection* conn, qlonglong ticket, const QDateTime& now)
{
    requirePins(conn);
    ready();
    QString pin;
    // The PIN is built as text, so leading zeros count: 004217 is a full PIN and must not be
    // turned into a number.
    for (int i = 0; i < Digits; ++i) pin += QChar(u'0' + char16_t(randombytes_uniform(10)));
    const QByteArray hash = hashOf(pin.toLatin1());

    // The card is looked for inside the write transaction, so it cannot be deleted between this
    // check and the insert.
    Transaction writing(conn, Transaction::Lock::Write);
    Statement card(conn, QStringLiteral("select count(*) from formuliar_chitatelia2 where num_chit_b = ?"));
    card.bind(0, ticket);
    if (!card.step() || card.integer(0) == 0)
        throw AppError(QStringLiteral("Читателя с билетом № %1 нет: PIN выдаётся только читателю с карточкой").arg(ticket));
    Statement put(conn, QStringLiteral("insert into pin_chitatelia (num_chit_b, khesh, vydan, oshibki, zapert_do) "
                                       "values (?, ?, ?, 0, null) on conflict (num_chit_b) do update set "
                                       "khesh = excluded.khesh, vydan = excluded.vydan, oshibki = 0, zapert_do = null"));
    put.bind(0, ticket);
    put.bind(1, QString::fromLatin1(hash));
    put.bind(2, now.toString(Text::StoredTimeFormat));
    put.step();
    writing.commit();
    return pin;
}

bool has(const Connection* conn, qlonglong ticket)
{
    if (!conn->keepsPins()) return false;
    return stored(conn, ticket).has_value();
}

Answer signIn(const Connection* conn, qlonglong ticket, const QString& pin, const QDateTime& now)
{
    requirePins(conn);
    const std::optional<Stored> before = stored(conn, ticket);
    if (locked(before, now)) return {SignIn::Locked, before->lockedUntil};
    // The slow check before the write lock, which other desks wait for.
    const QByteArray typed = pin.trimmed().toUtf8();
    // matches must stand first: with before on the left, a card without a PIN would skip the slow
    // check and answer sooner.
    const bool good = matches(before ? before->hash : stand_in(), typed) && before;
    if (!before) return {SignIn::Wrong, {}};

    Transaction writing(conn, Transaction::Lock::Write);
    const std::optional<Stored> current = stored(conn, ticket);
    // good was worked out against the earlier hash, so it says nothing about a different one. The
    // attempt is then not counted against the new PIN.
    if (!current || current->hash != before->hash) return {SignIn::Wrong, {}};  // a new PIN issued meanwhile
    if (locked(current, now)) return {SignIn::Locked, current->lockedUntil};
    Answer answer{good ? SignIn::Ok : SignIn::Wrong, {}};
    if (good) {
        Statement clear(conn, QStringLiteral("update pin_chitatelia set oshibki = 0, zapert_do = null where num_chit_b = ?"));
        clear.bind(0, ticket);
        clear.step();
    } else {
        // The engine adds to the stored value under the write lock, so failures from several desks
        // add up.
        Statement count(conn, QStringLiteral("update pin_chitatelia set oshibki = oshibki + 1 where num_chit_b = ?"));
        count.bind(0, ticket);
        count.step();
        Statement failures(conn, QStringLiteral("select oshibki from pin_chitatelia where num_chit_b = ?"));
        failures.bind(0, ticket);
        // The fifth failure in a row, say at 10:00, locks the card until 10:15 but is itself
        // answered Wrong. The count returns to 0 with the lock, so five more tries follow once it
        // ends.
        if (failures.step() && failures.integer(0) >= FailuresBeforeLock) {
            answer.lockedUntil = now.addSecs(60 * LockMinutes);
            Statement lock(conn, QStringLiteral("update pin_chitatelia set oshibki = 0, zapert_do = ? where num_chit_b = ?"));
            lock.bind(0, answer.lockedUntil.toString(Text::StoredTimeFormat));
            lock.bind(1, ticket);
            lock.step();
        }
    }
    writing.commit();
    return answer;
}

} // namespace Pins
