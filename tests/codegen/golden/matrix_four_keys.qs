$Body
    Q7TR41K

//-----------------------------------------------------
$option
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFFF
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad4,VolCtrl
    MatrixTG   = 2i x 2o, Vss
    DirectTG   = 2
    OutputPin  = 1
    ForcedPin  = TG1:P04,TG2:P05,O1:P06
    Debounce   = 16 ms
    Loudness   = 1.00

$File
    "<DIR>/k.wav",AD4

//-----------------------------------------------------
$input
EnTG:MKey1 MKey2 MKey3 MKey4  KeyVOL_UP KeyVOL_DN 

disTG:X   X   X   X    KeyVOL_UP KeyVOL_DN 

HR2: MKey1 /Rls_H MKey3 MKey4  KeyVOL_UP KeyVOL_DN 

//-----------------------------------------------------
$output
DOV: 0 
OS_0040: 1 

OS_0000: 0 

//-----------------------------------------------------

//-----------------------------------------------------
$Path
    int iVol ;
//-----------------------------------------------------
PowerOn( )
{
    DOV ;
    
    iVol = 16 ; // VOL(8/8)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(4/4) ;
    LVR(1) ;
    EnTG ;
    
}
Sleep( )
{
    DOV ;
}
//-----------------------------------------------------
MKey1( ){ 

    EnTG ;

    Repeat1:

        //-------------------------
        //  steps ( matrix ) 
        //-------------------------
        OS_0040;    PlayW(V1,7813);         // k.wav 
        goto MKey1End ;

    //-------------------------
    MKey1End:
    // EUR
}
//-----------------------------------------------------
MKey2( ){ 

    HR2 ;

    Repeat2:

        //-------------------------
        //  steps ( matrix ) 
        //-------------------------
        OS_0000;    PlayW(V1,7813);         // k.wav 
        goto MKey2End ;

    //-------------------------
    MKey2End:
    // EHR
}
//-----------------------------------------------------
MKey3( ){ 

    disTG ; // iReTG

    Repeat3:

        //-------------------------
        //  steps ( matrix ) 
        //-------------------------
        OS_0040;    PlayW(V1,7813);         // k.wav 
        goto MKey3End ;

    //-------------------------
    MKey3End:
    // LUI
    delay(4ms); // prevent from WDT-RST 
    if(TG3==0) goto Repeat3 ; // 0: pressed
    EnTG ;
}
//-----------------------------------------------------
MKey4( ){ 

    disTG ; // iReTG

    Repeat4:

        //-------------------------
        //  steps ( matrix ) 
        //-------------------------
        goto MKey4End ;

    //-------------------------
    MKey4End:
    // EUI
    enTG ;
}
//-----------------------------------------------------
KeyVOL_UP()
{// VOL++
    if( iVol == 16 )
    {              
 		iVol = 0 ;
    }              
    else           
    {              
    	iVol += 2 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
//-----------------------------------------------------
KeyVOL_DN()
{// VOL--
    if( iVol == 0 )
    {              
 		iVol = 16 ;
    }              
    else           
    {              
    	iVol -= 2 ;
    }
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
}
//-----------------------------------------------------
Rls_H(){// released from  HI & HR
    Stop ;
    enTG ;
}
//-----------------------------------------------------
