#pragma once
// The readers' PINs for the catalogue. A PIN is issued at the desk for a
// card: six random digits, shown once and kept nowhere; the library keeps
// only its salted slow hash (Argon2id, libsodium's string form, which names
// its own salt and costs), one a card (Schema.h, version 6). A reader signs
// in to the catalogue with the card's number and the PIN; after five wrong
// PINs in a row the card's sign-ins are refused for fifteen minutes, and a
// good one clears the count.
#include <QDateTime>
#include <QString>

class Connection;

namespace Pins {

constexpr int Digits = 6;
constexpr int FailuresBeforeLock = 5;
constexpr int LockMinutes = 15;

// A new PIN for the card ticket (a reader with a card), replacing the one it
// had; the failed sign-ins are forgotten. Returns the PIN, the only time it is
// known. AppError for a card that is not there, a library before version 6,
// or one opened read-only.
QString issue(const Connection* conn, qlonglong ticket, const QDateTime& now);

// Whether the card has a PIN.
bool has(const Connection* conn, qlonglong ticket);

enum class SignIn {
    Ok,
    Wrong,   // a wrong PIN, or a card without one (told apart to nobody)
    Locked,  // too many wrong ones: refused until lockedUntil
};
struct Answer {
    SignIn result = SignIn::Wrong;
    QDateTime lockedUntil;  // of Locked, and of the Wrong that locked the card
};
// A sign-in with the card's number and a PIN as typed, at now. Takes as long
// for a card without a PIN as for one with it. The count of failures and
// the lock are written (the library must be open for writing).
Answer signIn(const Connection* conn, qlonglong ticket, const QString& pin, const QDateTime& now);

} // namespace Pins
