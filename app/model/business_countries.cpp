/*
 * Builds the country and currency choices from Qt's locale data and picks the currency option a
 * country starts with. Choices::build walks the territories once and fills two hashes, then
 * derives the sorted option lists from them; shared() keeps one such result for the whole process.
 * The starting currency comes from a fixed table instead, and the two sources meet only in the
 * three-letter code: a table currency that the locale data did not yield has no option and leads
 * to the fallbacks.
 */
#include "app/model/business_countries.h"

#include <QLocale>

#include <algorithm>

namespace quorvel_app {

namespace business_countries {
namespace {

struct CurrencyRow {
    const char16_t* country;
    const char16_t* currency;
};

// Searched from top to bottom by exact comparison, so the order of the rows does not matter as
// long as a country stands here once. A territory without a row has no currency here and gets a
// fallback option.
constexpr CurrencyRow kCurrencyByCountry[] = {
    {u"AD", u"EUR"}, {u"AE", u"AED"}, {u"AF", u"AFN"}, {u"AG", u"XCD"}, {u"AL", u"ALL"}, {u"AM", u"AMD"},
    {u"AO", u"AOA"}, {u"AR", u"ARS"}, {u"AT", u"EUR"}, {u"AU", u"AUD"}, {u"AW", u"AWG"}, {u"AZ", u"AZN"},
    {u"BA", u"BAM"}, {u"BB", u"BBD"}, {u"BD", u"BDT"}, {u"BE", u"EUR"}, {u"BF", u"XOF"}, {u"BG", u"BGN"},
    {u"BH", u"BHD"}, {u"BI", u"BIF"}, {u"BJ", u"XOF"}, {u"BN", u"BND"}, {u"BO", u"BOB"}, {u"BR", u"BRL"},
    {u"BS", u"BSD"}, {u"BT", u"BTN"}, {u"BW", u"BWP"}, {u"BY", u"BYN"}, {u"BZ", u"BZD"}, {u"CA", u"CAD"},
    {u"CD", u"CDF"}, {u"CH", u"CHF"}, {u"CL", u"CLP"}, {u"CN", u"CNY"}, {u"CO", u"COP"}, {u"CR", u"CRC"},
    {u"CV", u"CVE"}, {u"CY", u"EUR"}, {u"CZ", u"CZK"}, {u"DE", u"EUR"}, {u"DK", u"DKK"}, {u"DJ", u"DJF"},
    {u"DO", u"DOP"}, {u"DZ", u"DZD"}, {u"EC", u"USD"}, {u"EE", u"EUR"}, {u"EG", u"EGP"}, {u"ES", u"EUR"},
    {u"ET", u"ETB"}, {u"FJ", u"FJD"}, {u"FI", u"EUR"}, {u"FR", u"EUR"}, {u"GA", u"XAF"}, {u"GB", u"GBP"},
    {u"GE", u"GEL"}, {u"GH", u"GHS"}, {u"GM", u"GMD"}, {u"GN", u"GNF"}, {u"GR", u"EUR"}, {u"GT", u"GTQ"},
    {u"GW", u"XOF"}, {u"GY", u"GYD"}, {u"HN", u"HNL"}, {u"HK", u"HKD"}, {u"HR", u"EUR"}, {u"HU", u"HUF"},
    {u"ID", u"IDR"}, {u"IE", u"EUR"}, {u"IL", u"ILS"}, {u"IN", u"INR"}, {u"IQ", u"IQD"}, {u"IR", u"IRR"},
    {u"IS", u"ISK"}, {u"IT", u"EUR"}, {u"JM", u"JMD"}, {u"JO", u"JOD"}, {u"JP", u"JPY"}, {u"KE", u"KES"},
    {u"KG", u"KGS"}, {u"KH", u"KHR"}, {u"KM", u"KMF"}, {u"KR", u"KRW"}, {u"KW", u"KWD"}, {u"KZ", u"KZT"},
    {u"LA", u"LAK"}, {u"LB", u"LBP"}, {u"LK", u"LKR"}, {u"LR", u"LRD"}, {u"LS", u"LSL"}, {u"LT", u"EUR"},
    {u"LU", u"EUR"}, {u"LV", u"EUR"}, {u"LY", u"LYD"}, {u"MA", u"MAD"}, {u"MC", u"EUR"}, {u"MD", u"MDL"},
    {u"ME", u"EUR"}, {u"MG", u"MGA"}, {u"MK", u"MKD"}, {u"ML", u"XOF"}, {u"MM", u"MMK"}, {u"MN", u"MNT"},
    {u"MO", u"MOP"}, {u"MR", u"MRU"}, {u"MT", u"EUR"}, {u"MU", u"MUR"}, {u"MW", u"MWK"}, {u"MX", u"MXN"},
    {u"MY", u"MYR"}, {u"MZ", u"MZN"}, {u"NA", u"NAD"}, {u"NE", u"XOF"}, {u"NI", u"NIO"}, {u"NG", u"NGN"},
    {u"NL", u"EUR"}, {u"NO", u"NOK"}, {u"NP", u"NPR"}, {u"NZ", u"NZD"}, {u"OM", u"OMR"}, {u"PA", u"PAB"},
    {u"PE", u"PEN"}, {u"PG", u"PGK"}, {u"PH", u"PHP"}, {u"PK", u"PKR"}, {u"PL", u"PLN"}, {u"PT", u"EUR"},
    {u"PY", u"PYG"}, {u"QA", u"QAR"}, {u"RO", u"RON"}, {u"RS", u"RSD"}, {u"RU", u"RUB"}, {u"RW", u"RWF"},
    {u"SA", u"SAR"}, {u"SD", u"SDG"}, {u"SE", u"SEK"}, {u"SG", u"SGD"}, {u"SI", u"EUR"}, {u"SK", u"EUR"},
    {u"SL", u"SLE"}, {u"SN", u"XOF"}, {u"SO", u"SOS"}, {u"SR", u"SRD"}, {u"ST", u"STN"}, {u"SV", u"USD"},
    {u"SZ", u"SZL"}, {u"TD", u"XAF"}, {u"TH", u"THB"}, {u"TJ", u"TJS"}, {u"TM", u"TMT"}, {u"TN", u"TND"},
    {u"TR", u"TRY"}, {u"TT", u"TTD"}, {u"TW", u"TWD"}, {u"TZ", u"TZS"}, {u"UA", u"UAH"}, {u"UG", u"UGX"},
    {u"US", u"USD"}, {u"UY", u"UYU"}, {u"UZ", u"UZS"}, {u"VE", u"VES"}, {u"VN", u"VND"}, {u"YE", u"YER"},
    {u"ZA", u"ZAR"}, {u"ZM", u"ZMW"}, {u"ZW", u"USD"},
};

QString englishCurrencyName(QLocale::Territory territory, const QLocale& locale) {
    const QLocale english(QLocale::English, territory);
    // Qt answers a request for an English locale it lacks with another territory or language,
    // whose currency may be a different one. The name is taken only when the locale is the one
    // asked for; otherwise `locale` names its currency in its own language.
    if (english.territory() == territory && english.language() == QLocale::English) {
        const QString name = english.currencySymbol(QLocale::CurrencyDisplayName);
        if (!name.isEmpty()) return name;
    }
    return locale.currencySymbol(QLocale::CurrencyDisplayName);
}

}  // namespace

std::optional<QString> currencyCodeForCountryCode(const QString& countryCode) {
    for (const CurrencyRow& row : kCurrencyByCountry) {
        if (countryCode == QStringView(row.country)) return QString::fromUtf16(row.currency);
    }
    return std::nullopt;
}

Choices Choices::build() {
    Choices choices;
    for (int value = QLocale::AnyTerritory + 1; value <= QLocale::LastTerritory; ++value) {
        const auto territory = static_cast<QLocale::Territory>(value);
        const QString code = QLocale::territoryToCode(territory);
        // Drops areas that are not countries and have digits for a code, such as "001" for the
        // world. The length test comes first so that both characters exist when they are read.
        if (code.size() != 2 || !code[0].isLetter() || !code[1].isLetter()) continue;
        const QString name = QLocale::territoryToString(territory);
        // The name is the key, so the first territory with a name keeps it; a skipped territory
        // adds no currencies either.
        if (name.isEmpty() || choices.countriesByName.contains(name)) continue;
        choices.countriesByName.insert(name, Country{name, code});

        for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, territory)) {
            const QString currency = locale.currencySymbol(QLocale::CurrencyIsoCode);
            // The first locale with a currency settles its display text: once EUR is in, later
            // euro countries do not change it.
            if (currency.size() != 3 || choices.currencyDisplayByCode.contains(currency)) continue;
            const QString currencyName = englishCurrencyName(territory, locale);
            choices.currencyDisplayByCode.insert(
                currency, currencyName.isEmpty() ? currency : currency + QStringLiteral(" - ") + currencyName);
        }
    }
    choices.countryOptions = choices.countriesByName.keys();
    // A hash gives its entries in no fixed order, so both lists are sorted. A currency text starts
    // with its code, which puts the currencies in code order.
    std::sort(choices.countryOptions.begin(), choices.countryOptions.end());
    choices.currencyOptions = choices.currencyDisplayByCode.values();
    choices.currencyOptions.removeDuplicates();
    std::sort(choices.currencyOptions.begin(), choices.currencyOptions.end());
    return choices;
}

const Choices& Choices::shared() {
    // Initialised once, even when several threads make the first call together; the others wait.
    static const Choices choices = build();
    return choices;
}

// "Kenya" leads to KE, then KES, then "KES - Kenyan Shilling". `fallbackCurrency` is compared with
// whole display texts, so a bare "KES" does not match that option.
QString Choices::defaultCurrencyForCountry(const QString& countryName, const std::optional<QString>& fallbackCurrency) const {
    const auto country = countriesByName.constFind(countryName);
    if (country != countriesByName.cend()) {
        if (const auto currency = currencyCodeForCountryCode(country->code)) {
            const auto option = currencyDisplayByCode.constFind(*currency);
            if (option != currencyDisplayByCode.cend()) return *option;
        }
    }
    if (fallbackCurrency && currencyOptions.contains(*fallbackCurrency)) return *fallbackCurrency;
    return fallbackOption();
}

QString Choices::fallbackOption() const {
    for (const QString& option : currencyOptions)
        if (option.startsWith(QStringLiteral("KES - "))) return option;
    // first() needs an element, so an empty list gives empty text.
    return currencyOptions.isEmpty() ? QString() : currencyOptions.first();
}

}  // namespace business_countries

}  // namespace quorvel_app
