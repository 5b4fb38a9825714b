<?php
// The application service's data: a few made-up dealers, products, tariffs,
// covers and messages.
declare(strict_types=1);

final class Dataset
{
    // DlrNr => [name, street, house number, postcode digits, postcode letters, town]
    public const DEALERS = [
        250 => ['Tweewielerhuis Van Dijkhorst', 'Molenstraat', '17', 3841, 'AJ', 'Heidebroek'],
        312 => ['Rijwielhandel De Spaak', 'Zeeweg', '4a', 2011, 'ZB', 'Duinwijk'],
    ];

    // PrdCd => [name, description]
    public const PRODUCTS = [
        1 => ['Fietsverzekering', 'Diefstal en schade van een gewone fiets'],
        2 => ['E-bikeverzekering', 'Diefstal en schade van een elektrische fiets'],
        3 => ['Scooterverzekering', 'Aansprakelijkheid en casco voor bromfietsen'],
    ];

    // Products each dealer sells.
    public const DEALER_PRODUCTS = [
        250 => [1, 2],
        312 => [1, 2, 3],
    ];

    // PrdCd => [[TarCd, TwsNr, TwsOms], ...]
    public const TARIFFS = [
        1 => [[10, 1, 'Nieuwwaarde tot 1000 euro'], [10, 2, 'Nieuwwaarde 1000 tot 2500 euro'], [20, 1, 'Alleen diefstal']],
        2 => [[30, 1, 'Nieuwwaarde tot 3000 euro'], [30, 2, 'Nieuwwaarde 3000 tot 6000 euro']],
        3 => [[40, 1, 'WA'], [40, 2, 'WA en casco']],
    ];

    // [DefId, DefValue, DefDescr]
    public const DEFINITIONS = [
        [1, 12, 'Looptijd in maanden'],
        [2, 36, 'Maximale looptijd in maanden'],
        [3, 3, 'Maximale leeftijd van de fiets in jaren'],
    ];

    // [LndCd, LndOms]
    public const COUNTRIES = [
        [31, 'Nederland'],
        [32, 'België'],
        [49, 'Duitsland'],
    ];

    // PrdCd => [[DkCd, DkLblCd, Staffel, DkOrder, SelOms, TarOms, LTyd, DkOms, LblOms, Premie, Kosten], ...]
    // Decimals are texts, null where the cover has none.
    public const COVERS = [
        1 => [
            [101, 1, '1000.00', 1, 'Basis', 'Tarief 10', '36', 'Diefstal', 'Brons', '45.50', '2.95'],
            [102, 2, null, 2, 'Uitgebreid', 'Tarief 10', '36', 'Diefstal en schade', 'Zilver', '79.25', null],
        ],
        2 => [
            [201, 1, '2500.00', 1, 'Basis', 'Tarief 30', '36', 'Diefstal', 'Brons', '119.00', '4.95'],
        ],
    ];

    // DlrNr => [[KlntId, Datum, Status, Naam, PrdCd, Plsnr, Text, AvNr], ...]
    public const MESSAGES = [
        250 => [
            [9001, '14012008', 1, 'J. de Vries', 1, 'P-250-0001', 'Polis is opgemaakt en verzonden', 80001],
            [9002, '28012008', 2, 'A. Bakker-Smit', 2, '', 'Aanvraag wacht op aankoopbewijs', 80002],
        ],
    ];
}
