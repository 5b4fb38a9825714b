#!/usr/bin/perl
# The demo services (address or application) served by Perl's SOAP::Lite, a
# second SOAP stack beside PHP's for the interop tests, on 127.0.0.1 and a
# port of the system's choosing:
#   soaplite-peer.pl address|application DEMO_DIR PHP PORT_FILE
# The data is the demo's own (DEMO_DIR/<service>/Dataset.php, read once
# through PHP). Credentials and hosts come from the environment, as for the
# PHP demo: PEER_USER, PEER_PASSWORD, PEER_SERVICE_HOST, PEER_NAMESPACE;
# PEER_STATE_DIR holds the open sessions.
#
# Shapes on purpose, each one a stack of this kind writes:
# - a record that a message holds twice travels once, referred to twice;
# - an array with nil rows is written sparse: its declared length, and a
#   position on every item there is;
# - after answering with a fault the server closes the connection, without
#   announcing it.
# Every accepted connection is logged to stderr as "connection N".
use strict;
use warnings;
use utf8;

use HTTP::Daemon;
use HTTP::Status;
use JSON::PP;
use SOAP::Lite;
use SOAP::Transport::HTTP;

my ($service, $demo, $php, $portFile) = @ARGV;
die "usage: $0 address|application DEMO_DIR PHP PORT_FILE\n" unless $portFile;
my $user = $ENV{PEER_USER} // die "PEER_USER is not set\n";
my $password = $ENV{PEER_PASSWORD} // die "PEER_PASSWORD is not set\n";
my $serviceHost = $ENV{PEER_SERVICE_HOST} // '127.0.0.1';
my $ns = $ENV{PEER_NAMESPACE} // die "PEER_NAMESPACE is not set\n";
my $stateDir = $ENV{PEER_STATE_DIR} // die "PEER_STATE_DIR is not set\n";

# The demo's dataset as JSON, from PHP, which defines it.
sub dataset {
    my ($code) = @_;
    open(my $in, '-|', $php, '-r', "require '$demo/$service/Dataset.php'; echo json_encode($code);")
        or die "cannot run $php: $!\n";
    local $/;
    my $json = <$in>;
    close($in) or die "$php could not read the dataset\n";
    return JSON::PP->new->utf8->decode($json);
}

sub str { SOAP::Data->name($_[0])->type('string')->value($_[1] // '') }
sub int32 { SOAP::Data->name($_[0])->type('int')->value($_[1] // 0) }
sub bool { SOAP::Data->name($_[0])->type('boolean')->value($_[1] ? 'true' : 'false') }
sub record { my ($name, $type, @fields) = @_; SOAP::Data->name($name)->type("tns:$type")->value(\SOAP::Data->value(@fields)) }

# An array of records of the service's type; undef rows make it sparse.
sub array {
    my ($name, $type, @rows) = @_;
    my $sparse = grep { !defined } @rows;
    my @items;
    for my $i (0 .. $#rows) {
        next unless defined $rows[$i];
        my $item = $rows[$i]->name('item');
        $item->attr({%{$item->attr // {}}, 'soapenc:position' => "[$i]"}) if $sparse;
        push @items, $item;
    }
    return SOAP::Data->name($name)->type('soapenc:Array')
        ->attr({'soapenc:arrayType' => "tns:${type}[" . scalar(@rows) . ']'})->value(\SOAP::Data->value(@items));
}

sub same {
    my ($wanted, @names) = @_;
    return 1 if $wanted =~ /^\s*$/;
    my $w = uc($wanted =~ s/^\s+|\s+$//gr);
    return grep { uc($_) eq $w } @names;
}

# ---- the address service ------------------------------------------------------

package AddressPeer;
use parent -norequire, 'SOAP::Server::Parameters';

my ($data, %reeksCache);

# Sessions are files: every connection has a process of its own.
sub session { "$stateDir/session-$_[0]" }

sub load {
    $data = main::dataset("['provinces' => Dataset::PROVINCES, 'districts' => Dataset::DISTRICTS, "
        . "'cities' => Dataset::CITIES, 'streets' => Dataset::STREETS, 'ranges' => Dataset::ranges()]");
}

sub authorize {
    my ($som) = @_;
    my $reactid = $som->valueof('//Header/HeaderAuthenticate/reactid') // '';
    die SOAP::Fault->faultcode('Client')->faultstring('Not logged in: unknown or expired session id')
        unless $reactid =~ /^sl[0-9a-f]{16}$/ && -e session($reactid);
}

# One record per range and message: a range listed twice is one record,
# referred to from two places.
sub pcReeks {
    my ($r) = @_;
    my ($id, $streetId, $wijk, $letters, $indication, $van, $tm) = @$r;
    my $fields = $reeksCache{$id} //= do {
        my $s = $data->{streets}{$streetId};
        my $c = $data->{cities}{$s->[4]};
        my $d = $data->{districts}{$c->[3]};
        \SOAP::Data->value(main::int32(reeksid => $id), main::int32(huisnr_van => $van),
            main::int32(huisnr_tm => $tm), main::str(wijkcode => $wijk), main::str(lettercombinatie => $letters),
            main::str(reeksindicatie => $indication), main::int32(straatid => $streetId),
            main::str(straatnaam => $s->[0]), main::str(straatnaam_nen => $s->[1]),
            main::str(straatnaam_ptt => $s->[2]), main::str(straatnaam_extract => $s->[3]),
            main::int32(plaatsid => $s->[4]), main::str(plaatsnaam => $c->[0]),
            main::str(plaatsnaam_ptt => $c->[1]), main::str(plaatsnaam_extract => $c->[2]),
            main::int32(gemeenteid => $c->[3]), main::str(gemeentenaam => $d->[0]),
            main::int32(gemeentecode => $d->[1]), main::int32(cebucocode => $c->[4]),
            main::str(provinciecode => $d->[2]), main::str(provincienaam => $data->{provinces}{$d->[2]}));
    };
    return SOAP::Data->name('item')->type('tns:PCReeks')->value($fields);
}

sub covers {
    my ($r, $no) = @_;
    return $no >= $r->[5] && $no <= $r->[6] && $no % 2 == ($r->[4] eq '1' ? 1 : 0);
}

sub paged {
    my ($extra, $page, @ranges) = @_;
    my $pages = int((@ranges + 9) / 10);
    $page = 1 if $page < 1;
    my $first = ($page - 1) * 10;
    my $last = $page * 10 - 1 < $#ranges ? $page * 10 - 1 : $#ranges;
    my @shown = @ranges[$first .. $last];
    return main::record('out', 'PCReeksSearchPartsPagedResult', $extra,
        main::record('paging', 'ResultInfo', main::int32(curpage => $page), main::int32(perpage => 10),
            main::int32(numpages => $pages), main::int32(numresults => scalar @ranges),
            main::int32(maxresults => 500)),
        main::array('results', 'PCReeks', map { pcReeks($_) } @shown));
}

sub parts {
    my (%p) = @_;
    return main::record('extra', 'SearchParts', main::int32(huisnr => $p{huisnr}),
        map({ main::str($_ => $p{$_}) } qw(toevoeging wijkcode lettercombinatie straat plaats gemeente provincie)),
        main::str(reeksindicatie => ''));
}

sub login {
    my ($class, $username, $pw) = @_;
    die SOAP::Fault->faultcode('Client')->faultstring('Login failed: unknown user name or wrong password')
        unless ($username // '') eq $user && ($pw // '') eq $password;
    my $reactid = sprintf('sl%08x%08x', int(rand(2**32)), int(rand(2**32)));
    open(my $f, '>', session($reactid)) or die "session: $!\n";
    close($f);
    return main::str(return => $reactid);
}

sub logout {
    my $som = pop;
    authorize($som);
    unlink(session($som->valueof('//Header/HeaderAuthenticate/reactid')));
    return;
}

sub addressReeksPostcodeSearch {
    my $som = pop;
    my ($class, $address) = @_;
    authorize($som);
    %reeksCache = ();
    if (($address // '') =~ /^\s*(\d{4})\s*([A-Za-z]{2})\s*(\d{1,6})\s*[A-Za-z]{0,4}\s*$/) {
        my ($digits, $letters, $no) = ($1, uc $2, $3);
        for my $r (@{$data->{ranges}}) {
            return pcReeks($r)->name('out') if $r->[2] eq $digits && $r->[3] eq $letters && covers($r, $no);
        }
    }
    return SOAP::Data->name('out')->type('tns:PCReeks')->value(undef);
}

sub addressReeksFullParameterSearch {
    my $som = pop;
    my ($class, $province, $district, $city, $street, $houseNo, $addition, $nbcode, $letters, $type, $page) = @_;
    authorize($som);
    %reeksCache = ();
    my @found = grep {
        my $s = $data->{streets}{$_->[1]};
        my $c = $data->{cities}{$s->[4]};
        main::same($city // '', @$c[0 .. 2]) && main::same($street // '', @$s[0 .. 3])
            && (!$houseNo || covers($_, $houseNo))
    } @{$data->{ranges}};
    return paged(parts(huisnr => $houseNo, straat => uc($street // ''), plaats => uc($city // '')), $page // 1,
        @found);
}

# Each word of the phrase is looked up on its own, as a street or a town; a
# range that two words find is listed twice.
sub addressReeksPhraseSearch {
    my $som = pop;
    my ($class, $phrase, $page) = @_;
    authorize($som);
    %reeksCache = ();
    my @found;
    for my $word (split ' ', $phrase // '') {
        push @found, grep {
            my $s = $data->{streets}{$_->[1]};
            main::same($word, @$s[0 .. 3], @{$data->{cities}{$s->[4]}}[0 .. 2])
        } @{$data->{ranges}};
    }
    return paged(parts(straat => $phrase), $page // 1, @found);
}

# ---- the application service --------------------------------------------------

package ApplicationPeer;
use parent -norequire, 'SOAP::Server::Parameters';

my $app;

sub load {
    $app = main::dataset("['dealers' => Dataset::DEALERS, 'products' => Dataset::PRODUCTS, "
        . "'dealerProducts' => Dataset::DEALER_PRODUCTS, 'tariffs' => Dataset::TARIFFS, "
        . "'definitions' => Dataset::DEFINITIONS, 'countries' => Dataset::COUNTRIES]");
}

sub authorize {
    my ($id, $pw) = @_;
    return if ($id // '') eq $user && ($pw // '') eq $password;
    my $message = 'Toegang geweigerd: onbekende service-id of verkeerd wachtwoord';
    die SOAP::Fault->faultcode('Client')->faultstring($message)->faultdetail(
        SOAP::Data->name('FaultDetail')->type('fd:FaultDetail')->attr({'xmlns:fd' => 'urn:soap-fault:details'})
            ->value(\SOAP::Data->value(main::str(errorMessage => $message),
                main::str(requestID => sprintf('REQ-%08X', int(rand(2**32)))))));
}

sub errorRow {
    my ($row, $index, $field, $id, $message) = @_;
    return main::record('item', 'gettariefgroep_ttErrorRow', main::str(Key1 => $row->{w100_prdcd}),
        main::str(Key2 => $row->{w100_dlrnr}), main::str(Key3 => $index + 1), main::str(FieldName => $field),
        main::str(ErrorId => $id), main::str(ErrorType => 'E'), main::str(ErrorMsg => $message));
}

# The error table has one entry per request row: its first error, or nil
# for a row without one.
sub gettariefgroep {
    my $som = pop;
    my ($class, $id, $pw, $requestRows) = @_;
    authorize($id, $pw);
    my @rows = ref $requestRows eq 'ARRAY' ? @$requestRows : $requestRows ? ($requestRows) : ();
    my (@tariffs, @errors);
    for my $i (0 .. $#rows) {
        my $row = $rows[$i] // {};
        my ($product, $dealer) = map { $_ // '' } @$row{qw(w100_prdcd w100_dlrnr)};
        my $error;
        if ($product !~ /^\d+$/ || !$app->{products}{$product}) {
            $error = errorRow($row, $i, 'w100_prdcd', '1001', "Onbekende productcode '$product'");
        } elsif ($dealer !~ /^\d+$/ || !$app->{dealers}{$dealer}) {
            $error = errorRow($row, $i, 'w100_dlrnr', '1002', "Onbekend dealernummer '$dealer'");
        } elsif (!grep { $_ == $product } @{$app->{dealerProducts}{$dealer}}) {
            $error = errorRow($row, $i, 'w100_prdcd', '1004', "Dealer $dealer voert product $product niet");
        } else {
            my ($name, $description) = @{$app->{products}{$product}};
            push @tariffs, map {
                main::record('item', 'gettariefgroep_ttTarWsRow', main::int32(PrdCd => $product),
                    main::int32(TarCd => $_->[0]), main::int32(TwsNr => $_->[1]), main::str(TwsOms => $_->[2]),
                    main::str(PrdName => $name), main::str(PrdOms => $description))
            } @{$app->{tariffs}{$product}};
        }
        push @errors, $error;
    }
    my $anyError = grep { defined } @errors;
    return (main::array('ttTarWs', 'gettariefgroep_ttTarWsRow', @tariffs),
        main::array('ttDefinitions', 'gettariefgroep_ttDefinitionsRow',
            map { main::record('item', 'gettariefgroep_ttDefinitionsRow', main::int32(DefId => $_->[0]),
                    main::int32(DefValue => $_->[1]), main::str(DefDescr => $_->[2])) } @{$app->{definitions}}),
        main::array('ttLand', 'gettariefgroep_ttLandRow',
            map { main::record('item', 'gettariefgroep_ttLandRow', main::int32(LndCd => $_->[0]),
                    main::str(LndOms => $_->[1])) } @{$app->{countries}}),
        main::bool(plError => $anyError),
        main::array('ttError', 'gettariefgroep_ttErrorRow', $anyError ? @errors : ()));
}

# ---- the server ---------------------------------------------------------------

package main;

my $class = $service eq 'address' ? 'AddressPeer' : $service eq 'application' ? 'ApplicationPeer'
    : die "unknown service $service\n";
$class->load;

my $soap = SOAP::Transport::HTTP::Server->new->dispatch_with({$ns => $class});
$soap->serializer->register_ns($ns => 'tns');
$soap->serializer->encoding('UTF-8');
# Each service takes only its own actions, as the real ones do: the address
# service one per operation, the application service the empty one.
$soap->on_action(sub {
    my ($action, $uri, $method) = @_;
    my $expected = $service eq 'address' ? "http://$serviceHost/address/soap.php/$method" : '';
    die SOAP::Fault->faultcode('Client')->faultstring("Wrong SOAPAction '$action' for $method")
        unless ($action // '') =~ /^"?\Q$expected\E"?$/;
});

my $daemon = HTTP::Daemon->new(LocalAddr => '127.0.0.1', LocalPort => 0, ReuseAddr => 1) or die "listen: $!\n";
{
    open(my $out, '>', "$portFile.tmp") or die "$portFile: $!\n";
    print $out $daemon->sockport, "\n";
    close($out);
    rename("$portFile.tmp", $portFile) or die "$portFile: $!\n";
}

$SIG{CHLD} = 'IGNORE';
$| = 1;
my $connections = 0;
while (my $c = $daemon->accept) {
    ++$connections;
    print STDERR "connection $connections\n";
    my $pid = fork;
    die "fork: $!\n" unless defined $pid;
    if ($pid) {
        close($c);
        next;
    }
    # One process per connection, so an idle kept connection holds up no other.
    while (my $r = $c->get_request) {
        $soap->request($r);
        $soap->handle;
        my $response = $soap->response;
        $c->send_response($response);
        last if $response->code == RC_INTERNAL_SERVER_ERROR;
    }
    $c->close;
    exit 0;
}
