/*
 * Checks the country and currency choices offered for a business: a known country leads to its
 * currency's display text, and any other goes through a chain of fallbacks, from the caller's own
 * text to the Kenyan shilling to the first currency listed.
 */
#include "app/model/business_countries.h"

#include <gtest/gtest.h>

namespace quorvel_app {

using business_countries::Choices;

TEST(BusinessCountries, CountriesStartWithTheirCurrency) {
    const Choices choices = Choices::build();
    ASSERT_TRUE(choices.countriesByName.contains(QStringLiteral("Kenya")));
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Kenya")).startsWith(QStringLiteral("KES - ")));
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Ghana")).startsWith(QStringLiteral("GHS - ")));
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Zimbabwe")).startsWith(QStringLiteral("USD - ")));
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Slovakia")).startsWith(QStringLiteral("EUR - ")));
    // Plain operator< order, by code unit and not by locale, so an accented capital sorts after Z.
    EXPECT_TRUE(std::is_sorted(choices.countryOptions.begin(), choices.countryOptions.end()));
    EXPECT_TRUE(std::is_sorted(choices.currencyOptions.begin(), choices.currencyOptions.end()));
}

TEST(BusinessCountries, UnknownCountriesTakeTheFallback) {
    const Choices choices = Choices::build();
    const QString euro = choices.currencyDisplayByCode.value(QStringLiteral("EUR"));
    // Cameroon has no row; Atlantis is no country.
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Cameroon")).startsWith(QStringLiteral("KES - ")));
    // A caller's fallback comes back unchanged when it is a listed currency text, as the euro's is
    // here.
    EXPECT_EQ(choices.defaultCurrencyForCountry(QStringLiteral("Atlantis"), euro), euro);
    EXPECT_TRUE(choices.defaultCurrencyForCountry(QStringLiteral("Atlantis"), QStringLiteral("not an option"))
                    .startsWith(QStringLiteral("KES - ")));

    // Filled by hand instead of by build(), so that no KES entry exists and the first option has
    // to serve.
    Choices noShilling;
    noShilling.currencyOptions = {QStringLiteral("AAA - A"), QStringLiteral("BBB - B")};
    EXPECT_EQ(noShilling.fallbackOption(), QStringLiteral("AAA - A"));
}

}  // namespace quorvel_app
