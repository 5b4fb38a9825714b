<?php
// The address service's data: a few made-up provinces, municipalities, towns,
// streets and postcode ranges that look Dutch. "Molenstraat" in Heidebroek
// has thirteen ranges, so a street search needs two pages of ten.
declare(strict_types=1);

final class Dataset
{
    public const PER_PAGE = 10;
    public const MAX_RESULTS = 500;

    // code => name
    public const PROVINCES = [
        'VL' => 'Veldland',
        'KM' => 'Kustmark',
        'ZM' => 'Zandmeren',
    ];

    // id => [name, municipality code, province code]
    public const DISTRICTS = [
        101 => ['Duinwijk', 1701, 'KM'],
        102 => ['Wilgendam', 1702, 'VL'],
        103 => ['Heidebroek', 1703, 'VL'],
        104 => ['Eikenrade', 1704, 'ZM'],
    ];

    // id => [name, ptt name, extract name, municipality id, cebuco code]
    public const CITIES = [
        1001 => ['Duinwijk', 'DUINWIJK', 'DUINWYK', 101, 201],
        1002 => ['Strandhoeve', 'STRANDHOEVE', 'STRANDHOEVE', 101, 201],
        1003 => ['Wilgendam', 'WILGENDAM', 'WILGENDAM', 102, 123],
        1004 => ['Heidebroek', 'HEIDEBROEK', 'HEIDEBROEK', 103, 384],
        1005 => ['Lindewaard', 'LINDEWAARD', 'LINDEWAARD', 103, 384],
        1006 => ['Eikenrade', 'EIKENRADE', 'EIKENRADE', 104, 746],
    ];

    // nbcode => [name, town id, post-office boxes only]
    public const NEIGHBORHOODS = [
        'NB170101' => ['Duinrand', 1001, false],
        'NB170102' => ['Haventje', 1002, false],
        'NB170201' => ['Dorpskern', 1003, false],
        'NB170301' => ['Molenkwartier', 1004, false],
        'NB170302' => ['Reeënveld', 1004, false],
        'NB170303' => ['Waardhof', 1005, false],
        'NB170309' => ['Postbussen Heidebroek', 1004, true],
        'NB170401' => ['Eikenhof', 1006, false],
    ];

    // id => [name, nen name, ptt name, extract name, town id, nbcode]
    public const STREETS = [
        5001 => ['Molenstraat', 'Molenstraat', 'MOLENSTR', 'MOLENSTRAAT', 1004, 'NB170301'],
        5002 => ['Kerkweg', 'Kerkweg', 'KERKWEG', 'KERKWEG', 1004, 'NB170301'],
        5003 => ['Reeënlaan', 'Reeënlaan', 'REEENLN', 'REEENLAAN', 1004, 'NB170302'],
        5004 => ['Dorpsstraat', 'Dorpsstraat', 'DORPSSTR', 'DORPSSTRAAT', 1003, 'NB170201'],
        5005 => ['Dorpsstraat', 'Dorpsstraat', 'DORPSSTR', 'DORPSSTRAAT', 1005, 'NB170303'],
        5006 => ['Zeeweg', 'Zeeweg', 'ZEEWEG', 'ZEEWEG', 1001, 'NB170101'],
        5007 => ['Havenkade', 'Havenkade', 'HAVENKD', 'HAVENKADE', 1002, 'NB170102'],
        5008 => ['Eikenlaan', 'Eikenlaan', 'EIKENLN', 'EIKENLAAN', 1006, 'NB170401'],
        5009 => ['Stationsweg', 'Stationsweg', 'STATIONSWG', 'STATIONSWEG', 1004, 'NB170301'],
    ];

    // House-number additions that exist beside the plain number:
    // "postcode+number" => [additions]
    public const ADDITIONS = [
        '1234AB12' => ['A', 'B'],
    ];

    // Range indications: which house numbers of van..tm a range covers.
    public const EVEN = '0';
    public const ODD = '1';

    private static ?array $ranges = null;

    // Every postcode range: [reeksid, straatid, wijkcode, letters, indication, van, tm]
    public static function ranges(): array
    {
        if (self::$ranges !== null) {
            return self::$ranges;
        }
        $r = [];
        $id = 20001;
        // Molenstraat: 13 ranges of ten numbers each, alternately odd and even.
        $letters = ['AA', 'AB', 'AC', 'AD', 'AE', 'AF', 'AG', 'AH', 'AJ', 'AK', 'AL', 'AM', 'AN'];
        foreach ($letters as $i => $l) {
            $odd = $i % 2 === 0;
            $van = intdiv($i, 2) * 20 + ($odd ? 1 : 2);
            $r[] = [$id++, 5001, '3841', $l, $odd ? self::ODD : self::EVEN, $van, $van + 18];
        }
        $fixed = [
            [5002, '3841', 'BA', self::ODD, 1, 25],
            [5002, '3841', 'BB', self::EVEN, 2, 30],
            [5003, '3842', 'CA', self::ODD, 1, 39],
            [5003, '3842', 'CB', self::EVEN, 2, 40],
            [5004, '1234', 'AB', self::EVEN, 2, 40],
            [5004, '1234', 'AC', self::ODD, 1, 39],
            [5005, '3845', 'DA', self::ODD, 1, 21],
            [5006, '2011', 'ZA', self::ODD, 1, 99],
            [5006, '2011', 'ZB', self::EVEN, 2, 100],
            [5007, '2015', 'HK', self::ODD, 1, 15],
            [5008, '7461', 'EA', self::ODD, 1, 49],
            [5008, '7461', 'EB', self::EVEN, 2, 50],
            [5009, '3840', 'PA', self::EVEN, 100, 198],
        ];
        foreach ($fixed as $f) {
            $r[] = array_merge([$id++], $f);
        }
        return self::$ranges = $r;
    }

    public static function covers(array $range, int $houseNo): bool
    {
        [, , , , $ind, $van, $tm] = $range;
        $parity = $ind === self::ODD ? 1 : 0;
        return $houseNo >= $van && $houseNo <= $tm && $houseNo % 2 === $parity;
    }

    // Upper case for comparisons; the few accented letters of Dutch names
    // are handled beside ASCII, since mbstring is not assumed.
    public static function upper(string $s): string
    {
        static $accents = [
            'á' => 'Á', 'à' => 'À', 'â' => 'Â', 'ä' => 'Ä', 'é' => 'É', 'è' => 'È',
            'ê' => 'Ê', 'ë' => 'Ë', 'í' => 'Í', 'ï' => 'Ï', 'î' => 'Î', 'ó' => 'Ó',
            'ö' => 'Ö', 'ô' => 'Ô', 'ú' => 'Ú', 'ü' => 'Ü', 'û' => 'Û', 'ç' => 'Ç',
        ];
        return strtr(strtoupper(trim($s)), $accents);
    }

    // Empty $wanted matches anything.
    public static function same(string $wanted, string ...$names): bool
    {
        if (trim($wanted) === '') {
            return true;
        }
        $w = self::upper($wanted);
        foreach ($names as $n) {
            if (self::upper($n) === $w) {
                return true;
            }
        }
        return false;
    }

    public static function contains(string $wanted, string $name): bool
    {
        return trim($wanted) === '' || str_contains(self::upper($name), self::upper($wanted));
    }
}
