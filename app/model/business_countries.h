#pragma once

// The countries a business can be in and the currencies it can keep its
// books in, as the settings and sign-up forms offer them, and the currency a
// country starts with.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app {

namespace business_countries {

struct Country {
    QString name;  // English name, as the forms show and the workspace stores it
    QString code;  // ISO 3166-1 alpha-2
};

// The choices the forms offer.
struct Choices {
    QHash<QString, Country> countriesByName;
    QStringList countryOptions;                 // names, sorted
    QHash<QString, QString> currencyDisplayByCode;  // "KES" -> "KES - Kenyan Shilling"
    QStringList currencyOptions;                // the display texts, distinct and sorted

    static Choices build();
    // The choices of this system's locale data, built at the first call (a
    // millisecond and more: every territory's locales) and never changed.
    static const Choices& shared();

    // The currency option of the country's currency; when the country, its
    // currency or the option is unknown: `fallbackCurrency` when it is an
    // option, else fallbackOption().
    QString defaultCurrencyForCountry(const QString& countryName,
                                      const std::optional<QString>& fallbackCurrency = std::nullopt) const;
    // The first option starting "KES - ", else the first option.
    QString fallbackOption() const;
};

// The ISO 4217 code of a country's currency; none for a country without one here.
std::optional<QString> currencyCodeForCountryCode(const QString& countryCode);

}  // namespace business_countries

}  // namespace quorvel_app
